// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { rowText } from '../output/rows';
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

// What the game output shows, the unfinished line last and marked.
function shown(steps: Step[]): string[] {
  const { result } = renderHook(() => useSessionRows(100));
  act(() => {
    for (const step of steps) step(result.current);
  });
  act(() => void vi.advanceTimersByTime(1000));
  const rows = result.current.store.gameRows();
  return Array.from({ length: rows.length }, (_, i) => {
    const row = rows.at(i)!;
    return row.key === 'pending' ? `${rowText(row)}…` : rowText(row);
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
