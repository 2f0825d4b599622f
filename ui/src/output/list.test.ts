import { describe, expect, it } from 'vitest';
import { ChunkedList, continuation, type List } from './list';

const items = (list: List<number>) => Array.from({ length: list.length }, (_, i) => list.at(i));

describe('ChunkedList', () => {
  it('matches an array through drops and appends across chunk boundaries, and leaves older lists alone', () => {
    let list = ChunkedList.of(Array.from({ length: 1500 }, (_, i) => i));
    let model = Array.from({ length: 1500 }, (_, i) => i);
    const older: [ChunkedList<number>, number[]][] = [];
    let next = 1500;
    let seed = 11;
    const random = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2 ** 31;
      return seed % n;
    };
    for (let step = 0; step < 400; step++) {
      const drop = random(10) === 0 ? random(3000) : random(60);
      const append = Array.from({ length: random(10) === 0 ? random(2500) : random(60) }, () => next++);
      if (step % 50 === 0) older.push([list, model]);
      list = list.change(drop, append);
      model = model.slice(Math.min(drop, model.length)).concat(append);
      if (list.length !== model.length || list.at(0) !== model[0] || list.at(-1) !== undefined) {
        throw new Error(`step ${step}: ${list.length} items, first ${list.at(0)}`);
      }
    }
    expect(items(list)).toEqual(model);
    // Two lists made from one older list do not see each other's items.
    const [base, baseModel] = older[3];
    const a = base.change(1, [-1, -2]);
    const b = base.change(0, [-3]);
    expect(items(a)).toEqual([...baseModel.slice(1), -1, -2]);
    expect(items(b)).toEqual([...baseModel, -3]);
    for (const [old, oldModel] of older) expect(items(old)).toEqual(oldModel);
  });

  it('empties and starts again', () => {
    const list = ChunkedList.of([1, 2, 3]).change(5, []).change(0, [4]);
    expect([list.length, list.at(0), list.at(1)]).toEqual([1, 4, undefined]);
  });
});

describe('continuation', () => {
  const a = [{ n: 0 }, { n: 1 }, { n: 2 }, { n: 3 }];
  const replaced = { n: 3 };
  it.each([
    ['the same list', a, a, { shift: 0, kept: 4 }],
    ['two dropped, one appended', a, [a[2], a[3], { n: 4 }], { shift: 2, kept: 2 }],
    ['only appended', a, [...a, { n: 4 }], { shift: 0, kept: 4 }],
    ['only dropped', a, a.slice(3), { shift: 3, kept: 1 }],
    ['the last replaced, more appended', a, [a[1], a[2], replaced, { n: 4 }], { shift: 1, kept: 2 }],
    ['the last replaced alone', a, [a[0], a[1], a[2], replaced], { shift: 0, kept: 3 }],
    ['the tail cut by two', a, a.slice(0, 2), null],
    ['a fresh list', a, [{ n: 0 }], null],
    ['from empty', [], a, null],
    ['to empty', a, [], null],
  ])('%s', (_, old, next, step) => {
    expect(continuation(old, next)).toEqual(step);
  });

  it('reads a chunked list like an array', () => {
    const rows = Array.from({ length: 3000 }, (_, n) => ({ n }));
    const list = ChunkedList.of(rows);
    expect(continuation(list, list.change(1100, [{ n: -1 }]))).toEqual({ shift: 1100, kept: 1900 });
  });
});
