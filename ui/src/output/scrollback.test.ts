// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import { ChunkedList } from './list';
import { appendTrimmed, effectiveCap } from './scrollback';

const range = (from: number, n: number) => Array.from({ length: n }, (_, i) => from + i);
const grow = (cap: number, total: number) => {
  let list = ChunkedList.of<number>([]);
  let longest = 0;
  for (let i = 0; i < total; i++) {
    list = appendTrimmed(list, [i], cap);
    longest = Math.max(longest, list.length);
  }
  return { list, longest };
};

describe('scrollback trimming', () => {
  test.each([
    ['default cap, following', effectiveCap(10000, true), 10001, 10000, 9000],
    ['default cap, reading back', effectiveCap(10000, false), 50001, 50000, 49000],
    ['20000 lines, reading back', effectiveCap(20000, false), 100001, 100000, 99000],
    ['a cap of 5', effectiveCap(5, true), 6, 5, 4],
    ['a pane of 200', 200, 201, 200, 180],
  ])('%s', (_, cap, total, longest, after) => {
    const grown = grow(cap, total);
    expect(grown.longest).toBe(longest);
    expect(grown.list.length).toBe(after);
    expect(grown.list.at(after - 1)).toBe(total - 1);
    // A hundred thousand appends one by one: a loaded machine may take far longer than the default.
  }, 60_000);

  test('a batch larger than the cap keeps its own newest rows', () => {
    const list = appendTrimmed(ChunkedList.of(range(0, 3)), range(3, 30), 10);
    expect(Array.from({ length: list.length }, (_, i) => list.at(i))).toEqual(range(24, 9));
  });

  test('an empty append changes nothing', () => {
    const list = ChunkedList.of(range(0, 3));
    expect(appendTrimmed(list, [], 10)).toBe(list);
  });
});
