import { act, cleanup, render } from '@testing-library/react';
import { memo } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { GmcpEntry } from './gmcp';
import { useGmcpState } from './useGmcpState';

const everyMs = 100;
// What the scripted back end answers to gmcp_state, as fresh JSON on every poll.
let answer: GmcpEntry[];
let polls: number;

beforeEach(() => {
  vi.useFakeTimers();
  answer = [];
  polls = 0;
  window.__braskBridge = {
    automation: false,
    async call(name: string) {
      if (name !== 'gmcp_state') return JSON.stringify({ err: `${name} is not scripted` });
      polls += 1;
      return JSON.stringify({ ok: answer });
    },
  };
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__braskBridge;
});

let draws = 0;
// Memoised, as the panels are: it draws again only when its state changes.
const Probe = memo(function Probe({ on }: { on: boolean }) {
  draws += 1;
  const entries = useGmcpState(7, on, everyMs);
  return <div data-testid="probe">{entries.map((e) => `${e.package}=${e.data}`).join(';')}</div>;
});

// The updates React holds on the probe's hooks, waiting for its next draw.
function queuedUpdates(node: HTMLElement): number {
  const key = Object.keys(node).find((k) => k.startsWith('__reactFiber$'))!;
  let hook = (node as unknown as Record<string, { return: { memoizedState: unknown } }>)[key].return.memoizedState as
    | { queue?: { pending: { next: unknown } | null } | null; next: unknown }
    | null;
  let count = 0;
  for (; hook; hook = hook.next as typeof hook) {
    const last = hook.queue?.pending;
    if (!last) continue;
    let update = last.next;
    count += 1;
    while (update !== last) {
      update = (update as { next: unknown }).next;
      count += 1;
    }
  }
  return count;
}

const pollTimes = (n: number) => act(async () => { await vi.advanceTimersByTimeAsync(n * everyMs); });

describe('useGmcpState', () => {
  it.each([
    ['nothing', [] as GmcpEntry[]],
    ['the same vitals', [{ package: 'Char.Vitals', data: '{"hp":10}' }]],
  ])('keeps no update and draws no more while every poll answers %s', async (_, entries) => {
    answer = entries;
    draws = 0;
    const view = render(<Probe on />);
    await pollTimes(1);
    const drawn = draws;
    await pollTimes(200);
    expect(polls).toBeGreaterThan(150);
    expect(draws).toBe(drawn);
    expect(queuedUpdates(view.getByTestId('probe'))).toBe(0);
    expect(view.getByTestId('probe').textContent).toBe(entries.map((e) => `${e.package}=${e.data}`).join(';'));
  });

  it('draws a changed answer once, and forgets the entries when it goes off', async () => {
    answer = [{ package: 'Char.Vitals', data: '{"hp":10}' }];
    const view = render(<Probe on />);
    await pollTimes(3);
    expect(view.getByTestId('probe').textContent).toBe('Char.Vitals={"hp":10}');
    draws = 0;
    answer = [{ package: 'Char.Vitals', data: '{"hp":9}' }];
    await pollTimes(20);
    expect(view.getByTestId('probe').textContent).toBe('Char.Vitals={"hp":9}');
    expect(draws).toBe(1);
    expect(queuedUpdates(view.getByTestId('probe'))).toBe(0);

    view.rerender(<Probe on={false} />);
    await pollTimes(5);
    expect(view.getByTestId('probe').textContent).toBe('');
    const asked = polls;
    await pollTimes(5);
    expect(polls).toBe(asked);
  });
});
