import { describe, expect, it } from 'vitest';
import { explainSaveFailure, runOrderField, runOrderRefusal } from './refusals';

describe('run order refusals', () => {
  it.each([
    [100, null],
    [-5, null],
    [0, null],
    [2147483647, null],
    [-2147483648, null],
    [1.5, 'Run order must be a whole number.'],
    [2147483648, 'Run order must be between -2147483648 and 2147483647.'],
    [-2147483649, 'Run order must be between -2147483648 and 2147483647.'],
    [1e21, 'Run order must be between -2147483648 and 2147483647.'],
  ])('%d is refused with %j', (priority, text) => {
    expect(runOrderRefusal(priority)).toEqual(text === null ? null : { text, field: runOrderField });
  });

  it.each([
    ['invalid args `profile` for command `save_profile`: invalid type: floating point `1.5`, expected i32', 'Run order must be a whole number.', runOrderField],
    ['invalid args `profile` for command `save_profile`: invalid value: integer `3000000000`, expected i32', 'Run order must be between -2147483648 and 2147483647.', runOrderField],
    ['invalid args `profile` for command `save_profile`: invalid value: integer `300`, expected u8', null, null],
    ['No room on the disk.', null, null],
  ])('the failure %j is told as %j', (failure, text, field) => {
    expect(explainSaveFailure(failure)).toEqual({ text: text ?? failure, field });
  });
});
