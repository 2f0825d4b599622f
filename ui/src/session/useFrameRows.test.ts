import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import type { OutputRow } from '../output/rows';
import { paceMs, useFrameRows } from './useFrameRows';

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance', 'Date'] });
});

afterEach(() => {
  vi.useRealTimers();
});

const note = (text: string): OutputRow => ({ key: text, kind: 'note', text, cls: 'note' });
const keys = (list: { length: number; at: (i: number) => OutputRow | undefined } | undefined) =>
  Array.from({ length: list?.length ?? 0 }, (_, i) => list!.at(i)!.key);
const texts = (result: { current: ReturnType<typeof useFrameRows> }) => keys(result.current.gameRows);
const advance = (ms: number) => act(async () => { await vi.advanceTimersByTimeAsync(ms); });

function mount(shown = true) {
  return renderHook(({ shown }: { shown: boolean }) => useFrameRows(() => 1000, shown), { initialProps: { shown } });
}

test('a row after a quiet spell shows on the next frame; rows that keep coming wait for the pace', async () => {
  const { result } = mount();
  act(() => result.current.append([note('a')]));
  await advance(20);
  expect(texts(result)).toEqual(['a']);
  // Rows 20 ms apart, as a trickle sends them: none shows before the pace since the last change.
  for (const text of ['b', 'c', 'd']) {
    act(() => result.current.append([note(text)]));
    await advance(20);
    expect(texts(result)).toEqual(['a']);
  }
  await advance(paceMs);
  expect(texts(result)).toEqual(['a', 'b', 'c', 'd']);
  // Quiet again: the next row does not wait.
  await advance(paceMs * 2);
  act(() => result.current.append([note('e')]));
  await advance(20);
  expect(texts(result)).toEqual(['a', 'b', 'c', 'd', 'e']);
});

test('a session in the background applies nothing until it is shown, then everything at once', async () => {
  const { result, rerender } = mount(false);
  act(() => {
    result.current.append([note('a'), note('b')]);
    result.current.setPending(note('prompt'));
    result.current.appendPane('chat', [note('c')], 100);
  });
  await advance(paceMs * 5);
  expect(texts(result)).toEqual([]);
  expect(result.current.paneRows.size).toBe(0);
  rerender({ shown: true });
  await advance(20);
  expect(texts(result)).toEqual(['a', 'b', 'prompt']);
  expect(keys(result.current.paneRows.get('chat'))).toEqual(['c']);
});
