import { describe, expect, test } from 'vitest';
import { moveDirection } from './directions';

describe('moves', () => {
  test.each([
    ['  North ', 'n'],
    ['southwest', 'sw'],
    ['U', 'u'],
    ['down', 'd'],
    ['go north', null],
    ['', null],
    ['northward', null],
  ])('%j is %j', (text, dir) => {
    expect(moveDirection(text)).toBe(dir);
  });
});
