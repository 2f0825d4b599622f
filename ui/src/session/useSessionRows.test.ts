// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { rowText, type OutputRow } from '../output/rows';
import type { Line } from '../records/line';
import { useSessionRows } from './useSessionRows';

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'setTimeout', 'clearTimeout', 'performance'] });
});
afterEach(() => vi.useRealTimers());

const style = { fg: { kind: 'default' }, bg: { kind: 'default' }, bold: false, dim: false, italic: false, underline: false, reverse: false } as const;
const line = (text: string, prompt = false): Line => ({ spans: [{ text, style: { ...style } }], prompt });

type Rows = ReturnType<typeof useSessionRows>;
type Step = (rows: Rows) => void;
const batch = (lines: Line[], pending: string | null = null): Step => (rows) => rows.batch(lines, pending === null ? null : line(pending));
const note = (text: string, cls: 'sent' | 'error' = 'sent'): Step => (rows) => rows.note(text, cls);
const drop: Step = (rows) => rows.dropPending();

// What the game output shows, the unfinished line last and marked, after each step's frame.
function frames(steps: Step[]): OutputRow[][] {
  const { result } = renderHook(() => useSessionRows(100));
  const shown: OutputRow[][] = [];
  for (const step of steps) {
    act(() => step(result.current));
    act(() => void vi.advanceTimersByTime(1000));
    const rows = result.current.store.gameRows();
    shown.push(Array.from({ length: rows.length }, (_, i) => rows.at(i)!));
  }
  return shown;
}

function shown(steps: Step[]): string[] {
  const { result } = renderHook(() => useSessionRows(100));
  let pending: OutputRow | null = null;
  const setPending = result.current.store.setPending;
  result.current.store.setPending = (row) => {
    pending = row;
    setPending(row);
  };
  act(() => {
    for (const step of steps) step(result.current);
  });
  act(() => void vi.advanceTimersByTime(1000));
  const rows = result.current.store.gameRows();
  return Array.from({ length: rows.length }, (_, i) => {
    const row = rows.at(i)!;
    return row === pending ? `${rowText(row)}…` : rowText(row);
  });
}

// The back end ends an unfinished line when the player's command reaches it; the note of what was sent
// belongs after that line, as a terminal shows it, and waits for it.
test.each([
  { name: 'a prompt ended by GA: the note goes at once', steps: [batch([line('hp> ', true)]), note('look'), batch([line('The Temple')])], rows: ['hp> ', 'look', 'The Temple'] },
  {
    name: 'a prompt without GA: the note waits for the line the command ends',
    steps: [batch([line('Welcome.')], 'hp> '), note('look'), batch([line('hp> ', true)]), batch([line('The Temple')], 'hp> ')],
    rows: ['Welcome.', 'hp> ', 'look', 'The Temple', 'hp> …'],
  },
  {
    name: 'a change of the unfinished line alone keeps it waiting; held lines go ahead of the prompt',
    steps: [batch([], 'hp> '), note('look'), note('score'), batch([], 'hp> 9'), batch([line('old'), line('hp> 9', true), line('The Temple')], 'hp> ')],
    rows: ['old', 'hp> 9', 'look', 'score', 'The Temple', 'hp> …'],
  },
  { name: 'a line the game ended itself meanwhile', steps: [batch([], 'hp> '), note('look'), batch([line('hp> '), line('The Temple')], 'hp> ')], rows: ['hp> ', 'The Temple', 'look', 'hp> …'] },
  { name: 'the connection ends', steps: [batch([], 'hp> '), note('look'), drop], rows: ['look'] },
  { name: 'an error note comes after the note it follows', steps: [batch([], 'hp> '), note('look'), note('That line is too long to send.', 'error')], rows: ['look', 'That line is too long to send.', 'hp> …'] },
])('$name', ({ steps, rows }) => {
  expect(shown(steps)).toEqual(rows);
});

// A reader follows the log by its row nodes, and the view keys a node by the row's key: the prompt the
// player answers must keep its key when it is finished unchanged, or the reader reads it twice.
test.each([
  { name: 'a prompt without GA finished as it was shown', steps: [batch([line('Welcome.')], 'Name: '), note('Cave'), batch([line('Name: ', true), line('Password:')])], kept: true },
  { name: 'a prompt that changed while unfinished, finished as last shown', steps: [batch([], 'hp> '), batch([], 'hp> 9'), batch([line('old'), line('hp> 9', true)], 'hp> ')], kept: true },
  { name: 'a prompt finished with another text', steps: [batch([], 'hp> '), batch([line('hp> 10'), line('You rest.')])], kept: false },
])('$name', ({ steps, kept }) => {
  const seen = frames(steps);
  const before = seen.at(-2)!.at(-1)!;
  const after = seen.at(-1)!;
  const same = after.find((row) => row.key === before.key);
  expect(same ? rowText(same) : null).toBe(kept ? rowText(before) : null);
  expect(new Set(after.map((row) => row.key)).size).toBe(after.length);
});
