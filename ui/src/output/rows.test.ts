import { describe, expect, it } from 'vitest';
import type { Style } from '../records/line';
import type { OutputRow } from './rows';
import { findMatches, packLine, refineMatches, spansOf, textBetween } from './rows';

const plain: Style = { fg: { kind: 'default' }, bg: { kind: 'default' }, bold: false, dim: false, italic: false, underline: false, reverse: false };
const line = (key: string, ...texts: string[]): OutputRow => packLine(key, { prompt: false, spans: texts.map((text) => ({ text, style: plain })) });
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

describe('refined find', () => {
  const many: OutputRow[] = Array.from({ length: 60 }, (_, i) =>
    i % 7 === 0 ? line(`k${i}`, 'An orc', ` arrives ${i}`) : line(`k${i}`, `nothing ${i}`),
  );
  const more: OutputRow[] = Array.from({ length: 5 }, (_, i) => line(`n${i}`, `orc ${i}`));
  const cases: [string, readonly OutputRow[], string, readonly OutputRow[], string][] = [
    ['a longer query', many, 'or', many, 'orc a'],
    ['head trimmed and tail appended', many, 'orc', many.slice(9).concat(more), 'orc'],
    ['only appended', many, 'orc', many.concat(more), 'orc'],
    ['a matching last row replaced', many.slice(0, 57), 'orc', many.slice(0, 56).concat(more), 'orc'],
    ['the last row replaced by a match', many.slice(0, 58), 'orc', many.slice(2, 57).concat(more), 'orc'],
    ['a list made anew', many, 'orc', many.map((row) => ({ ...row })), 'orc'],
    ['a shorter query', many, 'orc a', many, 'orc'],
    ['a query too short', many, 'orc', many, 'o'],
  ];
  it.each(cases)('after %s matches as a fresh search does', (_name, before, q1, after, q2) => {
    const first = refineMatches(null, before, q1);
    expect(first.matches).toEqual(findMatches(before, q1));
    expect(refineMatches(first, after, q2).matches).toEqual(findMatches(after, q2));
  });
});

describe('stored lines', () => {
  const red: Style = { ...plain, fg: { kind: 'indexed', i: 1 } };
  const cases: [string, { text: string; style: Style }[], string][] = [
    ['no spans', [], ''],
    ['one span', [{ text: 'You hit the orc.', style: red }], 'You hit the orc.'],
    ['several spans, an empty one among them', [{ text: 'The ', style: plain }, { text: '', style: red }, { text: 'Orc', style: red }, { text: ' hits.', style: plain }], 'The Orc hits.'],
  ];
  it.each(cases)('with %s keep their text and draw the spans they came in', (_name, spans, text) => {
    const row = packLine('k0', { prompt: false, spans }, 42);
    expect(row).toMatchObject({ key: 'k0', kind: 'line', text, at: 42 });
    expect(spansOf(row as OutputRow & { kind: 'line' })).toEqual(spans.length ? spans : []);
  });
});
