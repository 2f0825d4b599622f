// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { errorText, rejectionText } from './errors';

describe('page failure texts', () => {
  it.each([
    [{ message: 'boom', filename: 'brask://app/assets/index-1.js', lineno: 12 }, 'uncaught: boom @ index-1.js:12'],
    [{ message: 'boom', filename: '', lineno: 0 }, 'uncaught: boom @ ?:0'],
  ])('an error event %j reads %s', (init, expected) => {
    expect(errorText(new ErrorEvent('error', init))).toBe(expected);
  });

  it.each([
    [new Error('no route'), 'unhandled rejection: no route'],
    ['Not connected.', 'unhandled rejection: Not connected.'],
    [42, 'unhandled rejection: 42'],
  ])('a rejection with %j reads %s', (reason, expected) => {
    expect(rejectionText(reason)).toBe(expected);
  });
});
