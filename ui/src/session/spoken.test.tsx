// @vitest-environment jsdom
// What the screen reader is handed as the game's rows arrive: the session's rows drawn by the real game
// output view, and the shell's calls as the bridge carries them.
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { defaultPalette } from '../blocks/defaults';
import { repeatMark } from '../bridge/speech';
import { OutputView } from '../output/OutputView';
import { useGameRows } from '../output/useFrameRows';
import type { Line } from '../records/line';
import { useSessionRows } from './useSessionRows';

globalThis.ResizeObserver = class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

let spoken: string[];
beforeEach(() => {
  vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'setTimeout', 'clearTimeout', 'performance'] });
  spoken = [];
  Object.defineProperty(window, '__braskBridge', {
    configurable: true,
    value: {
      automation: false,
      call: async (name: string, args: string) => {
        if (name === 'shell:speak') spoken.push(JSON.parse(args).text);
        return '{"ok":null}';
      },
    },
  });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete (window as { __braskBridge?: unknown }).__braskBridge;
});

const style = { fg: { kind: 'default' }, bg: { kind: 'default' }, bold: false, dim: false, italic: false, underline: false, reverse: false } as const;
const line = (text: string, prompt = false): Line => ({ spans: [{ text, style: { ...style } }], prompt });

type Rows = ReturnType<typeof useSessionRows>;
let rows: Rows;
function Session({ shown = true, speak = true, drawn = true }: { shown?: boolean; speak?: boolean; drawn?: boolean }) {
  rows = useSessionRows(1000, shown, speak);
  const list = useGameRows(rows.store);
  return drawn ? <OutputView rows={list} palette={defaultPalette()} boldBright onNewRows={rows.onNewRows} /> : null;
}

// Each step is one delivery, applied and drawn before the next.
type Step = (rows: Rows) => void;
const batch = (lines: string[], pending: string | null = null): Step => (r) => r.batch(lines.map((l) => line(l)), pending === null ? null : line(pending));
const typed = (text: string): Step => (r) => r.note(text, 'sent');
const note = (text: string): Step => (r) => r.note(text, 'error');
const routed = (text: string): Step => (r) => r.store.appendPane('tells', [r.lineRow(line(text))], 100);
const settle = () => act(() => void vi.advanceTimersByTime(1000));

function run(steps: Step[], props: Parameters<typeof Session>[0] = {}) {
  render(<Session {...props} />);
  settle();
  for (const step of steps) {
    act(() => step(rows));
    settle();
  }
}

test.each([
  { name: 'each delivery is one name, its lines joined in order', steps: [batch(['Welcome.']), batch(['A rat is here.', 'It squeaks.'])], said: ['Welcome.', 'A rat is here.\nIt squeaks.'] },
  { name: "the echo of the player's line is never said, the game's answer is", steps: [typed('look'), batch(['The Temple.']), typed('smile'), typed('nod')], said: ['The Temple.'] },
  { name: 'echo and answer in one delivery: the answer alone', steps: [(r) => { r.note('look', 'sent'); r.batch([line('The Hall.')], null); }], said: ['The Hall.'] },
  { name: "the session's own notes are said", steps: [note('That line is too long to send.')], said: ['That line is too long to send.'] },
  { name: 'a line routed to a pane is not said in the game', steps: [routed('Bob tells you: hi'), batch(['The Inn.'])], said: ['The Inn.'] },
  { name: 'blank lines are left out', steps: [batch(['', 'The Gate.', '   '])], said: ['The Gate.'] },
  { name: 'a note that goes above the unfinished prompt is said', steps: [batch(['Hello.'], 'hp> '), note('That line is too long to send.')], said: ['Hello.\nhp> ', 'That line is too long to send.'] },
  { name: 'an unfinished prompt is said once, not again when the game finishes it', steps: [batch(['Hello.'], 'Name: '), batch(['Name: '])], said: ['Hello.\nName: '] },
  {
    name: 'a line repeated is said again, marked, and the repeat of that unmarked',
    steps: [batch(['You are hungry.']), batch(['You are hungry.']), batch(['You are hungry.'])],
    said: ['You are hungry.', `You are hungry.${repeatMark}`, 'You are hungry.'],
  },
])('$name', ({ steps, said }) => {
  run(steps);
  expect(spoken).toEqual(said);
});

test('a burst says the rows it draws, the last ones, in order, as one name', () => {
  run([batch(Array.from({ length: 500 }, (_, i) => `line ${i}`))]);
  expect(spoken).toHaveLength(1);
  const drawn = [...document.querySelectorAll('.output-rows .row')].map((row) => row.textContent);
  const said = spoken[0].split('\n');
  expect(said).toEqual(drawn);
  expect(said.length).toBeLessThan(100);
  expect(said.at(-1)).toBe('line 499');
});

test('switched off, nothing is said', () => {
  run([batch(['The Field.']), typed('n'), batch(['The Road.'])], { speak: false });
  expect(spoken).toEqual([]);
});

test('a tab in the background says nothing, nor what it held when it comes to the front', () => {
  const view = render(<Session shown={false} />);
  settle();
  act(() => rows.batch([line('Held back.')], null));
  settle();
  view.rerender(<Session shown />);
  settle();
  expect(document.querySelector('.output-rows')?.textContent).toContain('Held back.');
  act(() => rows.batch([line('In front.')], null));
  settle();
  expect(spoken).toEqual(['In front.']);
});

test('what arrived before the output was first drawn is said when it is', () => {
  const view = render(<Session drawn={false} />);
  settle();
  act(() => rows.batch([line('Early.')], null));
  settle();
  view.rerender(<Session />);
  settle();
  expect(spoken).toEqual(['Early.']);
});

test('the output drawn again (its panel put back) says nothing again', () => {
  const view = render(<Session />);
  settle();
  act(() => rows.batch([line('First.')], null));
  settle();
  view.rerender(<Session drawn={false} />);
  view.rerender(<Session />);
  settle();
  act(() => rows.batch([line('Second.')], null));
  settle();
  expect(spoken).toEqual(['First.', 'Second.']);
});
