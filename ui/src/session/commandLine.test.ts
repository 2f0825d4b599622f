import { describe, expect, test } from 'vitest';
import { historyDown, historyUp, remember } from './commandLine';

describe('history', () => {
  const typed = (...lines: string[]) => lines.reduce<string[]>((h, l) => remember(h, l), []);

  test.each([
    ['a repeat is kept once', ['look', 'look'], ['look']],
    ['a line between makes repeats count', ['look', 'north', 'look'], ['look', 'north', 'look']],
    ['blank lines are not kept', ['', '   ', 'x'], ['x']],
  ])('%s', (_, lines, kept) => {
    expect(typed(...lines)).toEqual(kept);
  });

  test('holds the last 200 lines', () => {
    const history = typed(...Array.from({ length: 201 }, (_, i) => `line ${i}`));
    expect(history.length).toBe(200);
    expect(history[0]).toBe('line 1');
  });

  test('browses back to the first entry and forward past the last', () => {
    const h = ['a', 'b', 'c'];
    expect(historyUp([], -1)).toBeNull();
    expect(historyUp(h, -1)).toEqual({ position: 2, text: 'c' });
    expect(historyUp(h, 2)).toEqual({ position: 1, text: 'b' });
    expect(historyUp(h, 0)).toEqual({ position: 0, text: 'a' });
    expect(historyDown(h, -1)).toBeNull();
    expect(historyDown(h, 1)).toEqual({ position: 2, text: 'c' });
    expect(historyDown(h, 2)).toEqual({ position: -1, text: '' });
  });
});
