import { describe, expect, it } from 'vitest';
import { RowLayout } from './layout';

const rows = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => ({ key: `k${from + i}` }));

describe('RowLayout', () => {
  it('keeps measured heights by key through head trimming, appending and a fresh list', () => {
    const layout = new RowLayout(19);
    const first = rows(0, 10);
    layout.update(first);
    expect(layout.total).toBe(190);
    expect(layout.measure(3, 'k3', 40)).toBe(true);
    expect(layout.measure(3, 'k4', 40)).toBe(false);
    layout.settle();
    expect([layout.offset(4), layout.total]).toEqual([97, 211]);

    // Two rows leave the head and three arrive: the same objects, shifted.
    const shifted = first.slice(2).concat(rows(10, 13));
    layout.update(shifted);
    expect(layout.lastShiftHeight).toBe(38);
    expect([layout.height(1), layout.offset(2), layout.total]).toEqual([40, 59, 10 * 19 + 40]);

    // A list made anew from other objects finds the height by key.
    layout.update(rows(3, 6));
    expect([layout.height(0), layout.total, layout.lastShiftHeight]).toEqual([40, 78, 0]);
  });

  it.each([
    [0, 0],
    [18.9, 0],
    [19, 1],
    [56, 2],
    [57, 3],
    [10_000, 3],
  ])('finds the row under y=%d at %i', (y, index) => {
    const layout = new RowLayout(19);
    layout.update(rows(0, 4));
    expect(layout.indexAt(y)).toBe(index);
  });
});
