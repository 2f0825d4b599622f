// How the session's row lists keep within their caps.
import { ChunkedList } from './list';

export const defaultScrollback = 10000;
export const readingBackFloor = 50000;
export const largestTrimStep = 1000;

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
