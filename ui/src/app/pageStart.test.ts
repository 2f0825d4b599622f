import { describe, expect, test } from 'vitest';
import { firstSessionId, readPageStart, sessionsPerPage } from './pageStart';

describe('the page start', () => {
  test.each([
    [{ load: 0, restart: null }, { load: 0, restart: null }],
    [{ load: 3, restart: 'unresponsive' }, { load: 3, restart: 'unresponsive' }],
    [{ load: 1, restart: 'memory' }, { load: 1, restart: 'memory' }],
    [{ load: -1, restart: 'bored' }, { load: 0, restart: null }],
    [{ load: 1.5 }, { load: 0, restart: null }],
    [null, { load: 0, restart: null }],
  ])('%j reads as %j', (answer, expected) => {
    expect(readPageStart(answer)).toEqual(expected);
  });

  test('each page numbers its tabs apart from every page before it, within 32 bits', () => {
    expect(firstSessionId({ load: 0, restart: null })).toBe(1);
    expect(firstSessionId({ load: 2, restart: 'crashed' })).toBe(2 * sessionsPerPage + 1);
    expect(firstSessionId({ load: 65535, restart: null }) + sessionsPerPage - 2).toBeLessThan(2 ** 32);
  });
});
