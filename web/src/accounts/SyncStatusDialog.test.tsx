// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { outboxOf } from "../sync/testing/engineDevice";
import { setupSyncTestServer } from "../sync/testing/syncTestServer";

type DialogModule = typeof import("./SyncStatusDialog");
type ConfirmModule = typeof import("../shell/dialog/ConfirmProvider");

const sync = setupSyncTestServer();
let userCount = 0;

// Unmounted before the fixture closes the devices.
afterEach(cleanup);

// A device with one quarantined change (a rejected note) and three waiting ones, and its dialog shown.
async function showDialog(isOnline = true) {
  const phone = await sync.device(`dialog_${++userCount}`);
  const workspaceId = `ws-${userCount}`;
  await phone.store.addWorkspace({ id: workspaceId, name: "空间", createdAt: 1000, updatedAt: 1000 });
  await phone.store.addChat({ id: `rejected-note-${userCount}`, workspaceId, title: "坏", createdAt: 1000, updatedAt: 1000 } as never);
  await phone.engine.sync();
  await phone.store.updateChat(`rejected-note-${userCount}`, { title: "又改" } as never);
  await phone.run("UPDATE sync_outbox_v2 SET quarantined = 1, lastError = 'SCHEMA_VIOLATION · HTTP 400 · 坏字段'");
  await phone.run("INSERT INTO sync_state (key, value) VALUES ('lastError', ?)", [JSON.stringify({ code: "schema_violation", message: "HTTP 400 坏字段", at: Date.UTC(2026, 0, 2, 3, 4) })]);
  for (const i of [1, 2, 3]) await phone.store.addChat({ id: `waiting-${userCount}-${i}`, workspaceId, title: `${i}`, createdAt: 1000, updatedAt: 1000 } as never);
  const { SyncStatusDialog } = await phone.load<DialogModule>("accounts/SyncStatusDialog");
  const { ConfirmProvider } = await phone.load<ConfirmModule>("shell/dialog/ConfirmProvider");
  const snapshot = await phone.engine.getSyncStateSnapshot();
  const view = render(
    <ConfirmProvider>
      <SyncStatusDialog open onClose={() => {}} snapshot={snapshot} isOnline={isOnline} onChanged={() => {}} />
    </ConfirmProvider>,
  );
  return { phone, view };
}

describe("SyncStatusDialog", () => {
  it("shows the failure with its help, the quarantined list and what still waits", async () => {
    await showDialog();
    expect(screen.getByText("有 1 项改动没能上传成功")).toBeTruthy();
    expect(screen.getByText(/^上次失败（2026-01-02 \d\d:04） · schema_violation$/)).toBeTruthy();
    expect(screen.getByText("有一条改动服务端无法接受，已停止上传它。")).toBeTruthy();
    expect(screen.getByText("还有 3 项等待上传，会在网络恢复后自动同步")).toBeTruthy();
    await waitFor(() => expect(screen.getByTestId("sync-quarantined").textContent).toContain("笔记rejected修改SCHEMA_VIOLATION · HTTP 400 · 坏字段"));
  });

  it("discard asks first; cancelled, nothing changes; retry sends the change", async () => {
    const { phone } = await showDialog();
    await waitFor(() => expect(screen.getByTestId("sync-quarantined").textContent).toContain("rejected"));
    fireEvent.click(screen.getByTestId("sync-discard"));
    await waitFor(() => expect(screen.getByText("丢弃未上传项")).toBeTruthy());
    expect(screen.getByText(/这 1 项改动不会再上传到服务端/)).toBeTruthy();
    fireEvent.click(screen.getByText("取消"));
    await waitFor(() => expect(screen.queryByText("丢弃未上传项")).toBeNull());
    expect((await outboxOf(phone)).filter((row) => row.quarantined === 1)).toHaveLength(1);

    fireEvent.click(screen.getByTestId("sync-retry"));
    await waitFor(async () => expect(await outboxOf(phone)).toEqual([]), { timeout: 5000 });
  });

  it("offline, says so and cannot sync now", async () => {
    await showDialog(false);
    expect(screen.getByText("当前离线，改动会在联网后自动上传")).toBeTruthy();
    expect((screen.getByTestId("sync-now") as HTMLButtonElement).disabled).toBe(true);
  });
});
