import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { useGmcpState } from './useGmcpState';

let polls = 0;

beforeEach(() => {
  vi.useFakeTimers();
  polls = 0;
  window.__braskBridge = {
    automation: false,
    async call(name: string) {
      if (name !== 'gmcp_state') return JSON.stringify({ err: `${name} is not scripted` });
      polls += 1;
      return JSON.stringify({ ok: [{ package: 'Char.Vitals', data: `{"hp":${polls}}` }] });
    },
  };
});

afterEach(() => {
  vi.useRealTimers();
  delete window.__braskBridge;
});

const advance = (ms: number) => act(async () => { await vi.advanceTimersByTimeAsync(ms); });

test('a paused poll keeps its readings and asks nothing until it runs again', async () => {
  const { result, rerender } = renderHook(({ paused }: { paused: boolean }) => useGmcpState(7, true, 100, paused), {
    initialProps: { paused: false },
  });
  await advance(250);
  expect(polls).toBe(3);
  const shown = result.current;
  expect(shown[0].data).toBe('{"hp":3}');

  rerender({ paused: true });
  await advance(1000);
  expect(polls).toBe(3);
  expect(result.current).toBe(shown);

  // Running again, it asks at once.
  rerender({ paused: false });
  await advance(0);
  expect(polls).toBe(4);
  expect(result.current[0].data).toBe('{"hp":4}');
});
