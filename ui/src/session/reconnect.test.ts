import { describe, expect, test } from 'vitest';
import { reconnectDelay, reconnectStatus } from './reconnect';

const range = (from: number, n: number) => Array.from({ length: n }, (_, i) => from + i);

describe('reconnection schedule', () => {
  test('doubles from 1 s up to 30 s', () => {
    expect(range(1, 10).map(reconnectDelay)).toEqual([1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000, 30000, 30000]);
  });

  test('names the wait in whole seconds', () => {
    expect(reconnectStatus(1000, 1)).toBe('Reconnecting in 1s (attempt 1)');
    expect(reconnectStatus(30000, 7)).toBe('Reconnecting in 30s (attempt 7)');
  });
});
