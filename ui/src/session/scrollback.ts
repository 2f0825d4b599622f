// How the session view keeps its row lists within their caps and when it tries to reconnect.
import { ChunkedList } from '../output/list';

export const defaultScrollback = 10000;
export const readingBackFloor = 50000;
export const largestTrimStep = 1000;
export const firstReconnectMs = 1000;
export const longestReconnectMs = 30000;
export const reconnectAttempts = 10;

// Lists are cut back in steps of a tenth of the cap (at most 1000 rows), so trimming is paid once a step.
export function trimStep(cap: number): number {
  return Math.min(largestTrimStep, Math.max(1, Math.floor(cap / 10)));
}

// While the user reads back, rows are kept far longer so the ones being read do not vanish.
export function effectiveCap(cap: number, following: boolean): number {
  return following ? cap : Math.max(5 * cap, readingBackFloor);
}

// The list with `rows` appended and, when it outgrows `cap`, its oldest rows dropped, in one change.
export function appendTrimmed<T>(list: ChunkedList<T>, rows: readonly T[], cap: number): ChunkedList<T> {
  const total = list.length + rows.length;
  if (total <= cap) return rows.length ? list.change(0, rows) : list;
  const drop = total - (cap - trimStep(cap));
  if (drop <= list.length) return list.change(drop, rows);
  return list.change(list.length, rows.slice(drop - list.length));
}

// The wait before reconnection attempt n (from 1): doubling from 1 s, never above 30 s.
export function reconnectDelay(n: number): number {
  return Math.min(firstReconnectMs * 2 ** (n - 1), longestReconnectMs);
}

export function reconnectStatus(delayMs: number, n: number): string {
  return `Reconnecting in ${Math.round(delayMs / 1000)}s (attempt ${n})`;
}
