import { describe, expect, it } from 'vitest';
import type { OutputRow } from './rows';
import { findMatches, textBetween } from './rows';

const line = (key: string, ...texts: string[]): OutputRow => ({
  key,
  kind: 'line',
  line: {
    prompt: false,
    spans: texts.map((text) => ({
      text,
      style: { fg: { kind: 'default' }, bg: { kind: 'default' }, bold: false, dim: false, italic: false, underline: false, reverse: false },
    })),
  },
});
const rows: OutputRow[] = [
  line('k0', 'The ', 'Orc', ' hits you.'),
  { key: 'k1', kind: 'note', text: 'Connected.', cls: 'note' },
  line('k2', 'You hit the orc.'),
];

describe('find', () => {
  it.each([
    ['o', []],
    ['orc', [0, 2]],
    ['  OR  ', [0, 2]],
    ['connected', [1]],
    ['dragon', []],
  ])('%j matches rows %j', (query, expected) => {
    expect(findMatches(rows, query)).toEqual(expected);
  });
});

describe('text between two row points', () => {
  it.each([
    ['across three rows', { key: 'k0', offset: 4 }, { key: 'k2', offset: 3 }, 'Orc hits you.\nConnected.\nYou'],
    ['backwards', { key: 'k2', offset: 3 }, { key: 'k0', offset: 4 }, 'Orc hits you.\nConnected.\nYou'],
    ['within one row', { key: 'k2', offset: 4 }, { key: 'k2', offset: 7 }, 'hit'],
    ['from a trimmed row', { key: 'gone', offset: 5 }, { key: 'k1', offset: 4 }, 'The Orc hits you.\nConn'],
  ])('%s', (_name, a, b, expected) => {
    expect(textBetween(rows, a, b)).toBe(expected);
  });
});
