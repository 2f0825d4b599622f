import { expect, test } from 'vitest';
import { drawnPieces, maxRunCodePoints } from './clusters';

const join = (pieces: { text: string }[]) => pieces.map((p) => p.text).join('');

test('ordinary text, marks and emoji sequences are drawn whole', () => {
  for (const text of ['plain', 'Cafe\u0301', '👩‍👩‍👧‍👦 family', 'e' + '\u0301'.repeat(31), '\u200d'.repeat(31), ''])
    expect(drawnPieces(text)).toBeNull();
});

test('a run of more than 31 joining code points is drawn cut and kept whole in the document', () => {
  const cases: [string, string, string, string][] = [
    // [before, the run's shown part, its hidden part, after]
    ['a', '\u0301'.repeat(31), '\u0301'.repeat(300_000 - 31), ''],
    ['', '\u200d'.repeat(31), '\u200d'.repeat(21_845 - 31), ' then text'],
    // Code points beyond the first plane count once each.
    ['x', '\u{E0041}'.repeat(31), '\u{E0041}'.repeat(2), 'y'],
  ];
  for (const [before, shown, hidden, after] of cases) {
    const text = before + shown + hidden + after;
    const pieces = drawnPieces(text)!;
    expect(join(pieces)).toBe(text);
    expect(pieces[0]).toEqual({ text: before + shown, hidden: false });
    expect(pieces[1]).toEqual({ text: hidden, hidden: true });
    expect(pieces.slice(2)).toEqual(after ? [{ text: after, hidden: false }] : []);
    expect([...pieces[0].text].length - [...before].length).toBe(maxRunCodePoints);
  }
});

test('each long run in a text is cut on its own', () => {
  const long = '\u0301'.repeat(40);
  const pieces = drawnPieces(`a${long}b${long}c`)!;
  expect(pieces.map((p) => p.hidden)).toEqual([false, true, false, true, false]);
  expect(join(pieces)).toBe(`a${long}b${long}c`);
});
