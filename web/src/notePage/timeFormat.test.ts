import { beforeAll, describe, expect, it } from "vitest";
import { formatRelativeTime } from "../documents/schema/formatRelativeTime";
import { formatDateTime, formatDayLabel, formatDuration, isNewDay } from "./timeFormat";

// Local times are read in a fixed zone so the table means the same everywhere.
beforeAll(() => {
  process.env.TZ = "Asia/Shanghai";
});

const at = (text: string) => new Date(text).getTime();
const now = at("2026-03-14T10:00:00+08:00"); // a Saturday

describe("formatDayLabel", () => {
  it.each([
    ["2026-03-14T00:01:00+08:00", "今天"],
    ["2026-03-13T23:59:00+08:00", "昨天"],
    ["2026-03-12T08:00:00+08:00", "星期四"],
    ["2026-03-08T08:00:00+08:00", "星期日"],
    ["2026-03-07T08:00:00+08:00", "03月07日"],
    ["2025-12-31T08:00:00+08:00", "2025年12月31日"],
  ])("%s is %s", (time, label) => {
    expect(formatDayLabel(at(time), now)).toBe(label);
  });
});

describe("formatRelativeTime", () => {
  it.each([
    [now - 30_000, "刚刚"],
    [now - 5 * 60_000, "5分钟前"],
    [now - 3 * 3_600_000, "3小时前"],
    // 30 hours back is two calendar days back, and still one whole day ago.
    [now - 30 * 3_600_000, "昨天 04:00"],
    [now - 3 * 86_400_000, "3天前 10:00"],
    [at("2026-03-07T09:05:00+08:00"), "03-07 09:05"],
  ])("%i gives %s", (time, text) => {
    expect(formatRelativeTime(time, now)).toBe(text);
  });
});

describe("isNewDay", () => {
  const list = [at("2026-03-13T23:59:00+08:00"), at("2026-03-14T00:01:00+08:00"), at("2026-03-14T09:00:00+08:00")].map((timestamp) => ({ timestamp }));
  it("separates 23:59 from 00:01 and not two times of one day", () => {
    expect([0, 1, 2].map((index) => isNewDay(list, index))).toEqual([true, true, false]);
  });
});

describe("formatDateTime and formatDuration", () => {
  it("pads the date and time", () => {
    expect(formatDateTime(at("2026-03-07T09:05:00+08:00"))).toBe("2026-03-07 09:05");
  });
  it.each([
    [0, "0:00"],
    [59.6, "1:00"],
    [-3, "0:00"],
    [3725, "62:05"],
    [Number.NaN, "0:00"],
  ])("%d seconds read %s", (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });
});
