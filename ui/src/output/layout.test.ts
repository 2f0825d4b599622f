import { describe, expect, it } from 'vitest';
import { RowLayout } from './layout';
import { rowLength, type OutputRow } from './rows';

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

  it('agrees with plain sums over a long stream of trims, appends, measurements and fresh lists', () => {
    const layout = new RowLayout(19);
    const truth = new Map<string, number>();
    let list = rows(0, 300);
    let next = 300;
    let seed = 7;
    const random = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2 ** 31;
      return seed % n;
    };
    layout.update(list);
    const wrong: string[] = [];
    for (let step = 0; step < 2000; step++) {
      const op = random(10);
      if (op < 7) {
        // Trim the head and append, as a session at its cap does; sometimes only one of the two.
        const drop = random(40);
        const add = random(40);
        list = list.slice(Math.min(drop, list.length)).concat(rows(next, next + add));
        next += add;
      } else if (op === 7 && list.length) {
        // The pending prompt row is replaced by a new one.
        list = list.slice(0, -1).concat(rows(next, next + 1 + random(3)));
        next = list.length ? Number(list[list.length - 1].key.slice(1)) + 1 : next;
      } else if (op < 9 && list.length) {
        const i = random(list.length);
        const h = 19 + random(3) * 19;
        truth.set(list[i].key, h);
        layout.measure(i, list[i].key, h);
        layout.settle();
      } else {
        list = list.slice(random(5)).map((row) => ({ key: row.key }));
      }
      layout.update(list);
      let y = 0;
      for (let i = 0; i < list.length; i++) {
        const h = layout.height(i);
        if (h !== (truth.get(list[i].key) ?? 19)) wrong.push(`step ${step}: height of ${list[i].key} is ${h}`);
        if (Math.abs(layout.offset(i) - y) > 1e-6) wrong.push(`step ${step}: offset of ${list[i].key} is ${layout.offset(i)}, not ${y}`);
        y += h;
      }
      if (Math.abs(layout.total - y) > 1e-6 || layout.count !== list.length) wrong.push(`step ${step}: total ${layout.total}`);
      if (wrong.length) break;
    }
    expect(wrong.slice(0, 3)).toEqual([]);
  });

  it('guesses a row not yet measured from its length and the width, and guesses again at a new width', () => {
    const line = (key: string, ...texts: string[]) => ({ key, kind: 'line', text: texts.join('') });
    const list = [
      line('short', 'hello'),
      line('blank'),
      line('long', 'x'.repeat(65536)),
      line('two', 'x'.repeat(60), 'y'.repeat(61)),
      { key: 'note', kind: 'note', text: 'n'.repeat(250) },
    ];
    const layout = new RowLayout(19, (row) => rowLength(row as OutputRow));
    // With no width known every row is one line, as before anything is drawn.
    layout.update(list);
    expect(layout.total).toBe(5 * 19);
    layout.setPerLine(120);
    expect(list.map((_, i) => layout.height(i))).toEqual([19, 19, 547 * 19, 2 * 19, 3 * 19]);
    expect([layout.lines(2), layout.lines(0)]).toEqual([547, 1]);
    expect(layout.indexAt(19 * 100)).toBe(2);

    // A measured row keeps its measurement; the others follow the new width, rows arriving later too.
    layout.measure(2, 'long', 10_000);
    layout.settle();
    layout.setPerLine(60);
    const more = [...list, line('more', 'z'.repeat(130))];
    layout.update(more);
    expect(more.map((_, i) => layout.height(i))).toEqual([19, 19, 10_000, 3 * 19, 5 * 19, 3 * 19]);
    expect(layout.total).toBe(10_000 + 13 * 19);
  });
});
