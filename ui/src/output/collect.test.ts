import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { collectAfterRows, Collector, longestWaitMs, quietMs } from './collect';

describe('heap collections', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
  });
  afterEach(() => vi.useRealTimers());

  function collector() {
    const asked: number[] = [];
    return { c: new Collector(() => asked.push(performance.now())), asked };
  }

  it('wait for enough rows to be stored, then for a quiet spell', () => {
    const { c, asked } = collector();
    c.rowsStored(collectAfterRows - 1);
    vi.advanceTimersByTime(10 * quietMs);
    expect(asked).toEqual([]);
    c.rowsStored(1);
    vi.advanceTimersByTime(quietMs - 1);
    expect(asked).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(asked.length).toBe(1);
    // The count starts afresh.
    c.rowsStored(collectAfterRows - 1);
    vi.advanceTimersByTime(10 * quietMs);
    expect(asked.length).toBe(1);
  });

  it('ask once at the end of a flood, and on the way while it lasts', () => {
    const { c, asked } = collector();
    const start = performance.now();
    // A thousand rows every 100 ms for 25 s.
    for (let t = 0; t < 25_000; t += 100) {
      c.rowsStored(collectAfterRows);
      vi.advanceTimersByTime(100);
    }
    const during = asked.length;
    expect(during).toBe(Math.floor(25_000 / longestWaitMs));
    vi.advanceTimersByTime(quietMs);
    expect(asked.length).toBe(during + 1);
    expect(asked.at(-1)! - start).toBe(25_000 + quietMs - 100);
  });

  it('leave nothing waiting once disposed', () => {
    const { c, asked } = collector();
    c.rowsStored(collectAfterRows);
    c.dispose();
    vi.advanceTimersByTime(longestWaitMs);
    expect(asked).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
  });
});
