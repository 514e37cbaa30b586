import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { afterEach, describe, expect, it } from "vitest";
import { SqliteTransport } from "./sqliteTransport";

// The native bridge's own cases (its tests run the same file): the transport
// must give every page call the answer or error text the program gives.

interface BridgeStep {
  command: string;
  args: Record<string, unknown>;
  answer?: unknown;
  error?: string;
}

interface BridgeCase {
  name: string;
  steps: BridgeStep[];
}

const casesFile = fileURLToPath(new URL("../../../../desktop-app/src/db/sql_bridge_cases.json", import.meta.url));
const { cases } = JSON.parse(readFileSync(casesFile, "utf8")) as { cases: BridgeCase[] };

let transport: SqliteTransport | null = null;

afterEach(() => {
  transport?.dispose();
  transport = null;
});

describe("the native bridge's cases", () => {
  it.each(cases.map((bridgeCase) => [bridgeCase.name, bridgeCase] as const))("%s", async (_name, bridgeCase) => {
    const opened = new SqliteTransport();
    transport = opened;
    await opened.invoke("db_open");
    for (const step of bridgeCase.steps) {
      const answer = opened.invoke(step.command, step.args);
      if (step.error !== undefined) {
        await expect(answer, JSON.stringify(step)).rejects.toBe(step.error);
      } else if (step.answer !== undefined) {
        // As text: the keys' order is part of the answer.
        expect(JSON.stringify(await answer), JSON.stringify(step)).toBe(JSON.stringify(step.answer));
      } else {
        await answer;
      }
    }
  });
});
