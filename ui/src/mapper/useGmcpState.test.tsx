// @vitest-environment jsdom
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
const Probe = memo(function Probe({ on, paused = false }: { on: boolean; paused?: boolean }) {
  draws += 1;
  const entries = useGmcpState(7, on, everyMs, paused);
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

  it('keeps its readings while paused, asks nothing, and asks at once when it runs again', async () => {
    answer = [{ package: 'Char.Vitals', data: '{"hp":10}' }];
    const view = render(<Probe on />);
    await pollTimes(3);
    view.rerender(<Probe on paused />);
    const asked = polls;
    answer = [{ package: 'Char.Vitals', data: '{"hp":9}' }];
    await pollTimes(10);
    expect(polls).toBe(asked);
    expect(view.getByTestId('probe').textContent).toBe('Char.Vitals={"hp":10}');

    view.rerender(<Probe on />);
    await act(async () => { await vi.advanceTimersByTimeAsync(0); });
    expect(polls).toBe(asked + 1);
    expect(view.getByTestId('probe').textContent).toBe('Char.Vitals={"hp":9}');
  });

  // A back end that answers as gmcp_state does for named packages: each entry's version is its text,
  // and null while the versions sent back still hold.
  const store = new Map<string, string>();
  let asked: Record<string, unknown>[];
  const scriptPackages = () => {
    asked = [];
    window.__braskBridge = {
      automation: false,
      async call(_name: string, raw: string) {
        const args = JSON.parse(raw) as { packages?: string[]; versions?: string[] | null };
        asked.push(args);
        const entries = [...store].filter(([p]) => args.packages?.some((path) => path === p || path.startsWith(p + '.')))
          .sort(([a], [b]) => (a < b ? -1 : 1)).map(([p, data]) => ({ package: p, data, version: data }));
        const same = JSON.stringify(entries.map((e) => e.version)) === JSON.stringify(args.versions);
        return JSON.stringify({ ok: same ? null : entries });
      },
    };
  };
  const Paths = memo(function Paths({ paths }: { paths: string[] }) {
    draws += 1;
    const entries = useGmcpState(7, true, everyMs, false, paths);
    return <div data-testid="paths">{entries.map((e) => `${e.package}=${e.data}`).join(';')}</div>;
  });

  it('asks only for the packages its paths read, sends their versions back and keeps them while nothing changed', async () => {
    scriptPackages();
    store.clear();
    store.set('Char.Vitals', '{"hp":10}');
    store.set('Room.Info', '{"num":1}');
    const view = render(<Paths paths={['Char.Vitals.maxhp', '', 'Char.Vitals.hp']} />);
    await pollTimes(1);
    expect(view.getByTestId('paths').textContent).toBe('Char.Vitals={"hp":10}');
    expect(asked[0]).toEqual({ sid: 7, packages: ['Char.Vitals.hp', 'Char.Vitals.maxhp'], versions: null });
    expect(asked[1].versions).toEqual(['{"hp":10}']);
    draws = 0;
    store.set('Room.Info', '{"num":2}');
    await pollTimes(5);
    expect(draws).toBe(0);
    expect(view.getByTestId('paths').textContent).toBe('Char.Vitals={"hp":10}');
    store.set('Char.Vitals', '{"hp":9}');
    await pollTimes(2);
    expect(view.getByTestId('paths').textContent).toBe('Char.Vitals={"hp":9}');
    expect(draws).toBe(1);
    expect(asked.at(-1)!.versions).toEqual(['{"hp":9}']);
  });

  it('asks nothing when none of its paths is set', async () => {
    scriptPackages();
    render(<Paths paths={['', '']} />);
    await pollTimes(5);
    expect(asked).toEqual([]);
  });
});
