// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { OutputRow } from './rows';
import { FrameRows, inFrameRows, paceMs } from './useFrameRows';

const note = (text: string): OutputRow => ({ key: text, kind: 'note', text, cls: 'note' });
const texts = (rows: { length: number; at: (i: number) => OutputRow | undefined }) =>
  Array.from({ length: rows.length }, (_, i) => {
    const row = rows.at(i)!;
    return row.kind === 'note' ? row.text : row.key;
  });

describe('frame rows', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'setTimeout', 'clearTimeout', 'performance'] });
  });
  afterEach(() => vi.useRealTimers());

  function store(limit = 100) {
    const rows = new FrameRows(() => limit);
    const heard = { game: 0, panes: 0 };
    rows.subscribeGame(() => heard.game++);
    rows.subscribePanes(() => heard.panes++);
    return { rows, heard };
  }

  it('apply every batch of a frame, the newest unfinished line last, in one change', () => {
    const { rows, heard } = store();
    rows.append([note('a'), note('b')]);
    rows.setPending(note('first prompt'));
    rows.append([note('c')]);
    rows.setPending(note('prompt'));
    expect(rows.gameRows().length).toBe(0);
    vi.advanceTimersToNextFrame();
    expect(texts(rows.gameRows())).toEqual(['a', 'b', 'c', 'prompt']);
    expect(heard).toEqual({ game: 1, panes: 0 });
    // A frame with nothing new tells nobody.
    vi.advanceTimersToNextFrame();
    expect(heard).toEqual({ game: 1, panes: 0 });
    rows.setPending(null);
    vi.advanceTimersByTime(paceMs);
    vi.advanceTimersToNextFrame();
    expect(texts(rows.gameRows())).toEqual(['a', 'b', 'c']);
    expect(heard.game).toBe(2);
  });

  it('a pane frame leaves the game rows as they were, and each pane keeps its own cap', () => {
    const { rows, heard } = store();
    rows.append([note('game')]);
    vi.advanceTimersToNextFrame();
    const game = rows.gameRows();
    rows.appendPane('chat', [note('c1'), note('c2'), note('c3')], 2);
    rows.appendPane('tells', [note('t1')], 10);
    vi.advanceTimersByTime(paceMs);
    vi.advanceTimersToNextFrame();
    expect(rows.gameRows()).toBe(game);
    expect(heard).toEqual({ game: 1, panes: 1 });
    expect(texts(rows.paneRows('chat'))).toEqual(['c3']);
    expect(texts(rows.paneRows('tells'))).toEqual(['t1']);
    expect(rows.paneRows('none').length).toBe(0);
  });

  it('a flood beyond the cap waits as no more than the list keeps', () => {
    const { rows } = store(10);
    for (let i = 0; i < 1000; i++) rows.append([note(`r${i}`)]);
    vi.advanceTimersToNextFrame();
    expect(texts(rows.gameRows())).toEqual(Array.from({ length: 10 }, (_, i) => `r${990 + i}`));
  });

  it('a disposed store applies nothing still waiting', () => {
    const { rows, heard } = store();
    rows.append([note('late')]);
    rows.dispose();
    vi.advanceTimersToNextFrame();
    expect(rows.gameRows().length).toBe(0);
    expect(heard.game).toBe(0);
  });

  it('a row after a quiet spell shows on the next frame; rows that keep coming wait for the pace', () => {
    const { rows } = store();
    rows.append([note('a')]);
    vi.advanceTimersByTime(20);
    expect(texts(rows.gameRows())).toEqual(['a']);
    // Rows 20 ms apart, as a trickle sends them: none shows before the pace since the last change.
    for (const text of ['b', 'c', 'd']) {
      rows.append([note(text)]);
      vi.advanceTimersByTime(20);
      expect(texts(rows.gameRows())).toEqual(['a']);
    }
    vi.advanceTimersByTime(paceMs);
    expect(texts(rows.gameRows())).toEqual(['a', 'b', 'c', 'd']);
    // Quiet again: the next row does not wait.
    vi.advanceTimersByTime(paceMs * 2);
    rows.append([note('e')]);
    vi.advanceTimersByTime(20);
    expect(texts(rows.gameRows())).toEqual(['a', 'b', 'c', 'd', 'e']);
  });

  it('a change of a few rows is applied to be drawn at once, a larger one waits for a frame', () => {
    const rows = new FrameRows(() => 10_000);
    const told: string[] = [];
    rows.subscribeGame((inFrame) => told.push(`game ${inFrame}`));
    rows.subscribePanes((inFrame) => told.push(`panes ${inFrame}`));
    const many = (n: number, tag: string) => Array.from({ length: n }, (_, i) => note(`${tag}${i}`));
    const cases: [string, () => void][] = [
      ['game true', () => rows.append([note('one')])],
      ['game true', () => rows.append(many(inFrameRows, 'few'))],
      ['game false', () => rows.append(many(inFrameRows + 1, 'flood'))],
      ['game true', () => rows.setPending(note('prompt'))],
      ['panes true', () => rows.appendPane('chat', [note('c')], 100)],
      ['panes false', () => rows.appendPane('chat', many(inFrameRows + 1, 'chat'), 1000)],
    ];
    for (const [expected, change] of cases) {
      told.length = 0;
      change();
      vi.advanceTimersByTime(paceMs);
      vi.advanceTimersToNextFrame();
      expect(told).toEqual([expected]);
    }
  });

  it('a store whose session is in the background applies nothing until it is shown, then everything at once', () => {
    const { rows, heard } = store();
    rows.setShown(false);
    rows.append([note('a'), note('b')]);
    rows.setPending(note('prompt'));
    rows.appendPane('chat', [note('c')], 100);
    vi.advanceTimersByTime(paceMs * 5);
    expect(rows.gameRows().length).toBe(0);
    expect(heard).toEqual({ game: 0, panes: 0 });
    rows.setShown(true);
    vi.advanceTimersByTime(20);
    expect(texts(rows.gameRows())).toEqual(['a', 'b', 'prompt']);
    expect(texts(rows.paneRows('chat'))).toEqual(['c']);
    expect(heard).toEqual({ game: 1, panes: 1 });
  });
});
