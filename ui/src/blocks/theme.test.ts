import { expect, test } from 'vitest';
import { contrastRatio, noteColors, readableContrast, themes } from './theme';

test('contrast runs from 1 for a colour on itself to 21 for black on white', () => {
  expect(contrastRatio('#123456', '#123456')).toBe(1);
  expect(contrastRatio('#000000', '#ffffff')).toBeCloseTo(21, 5);
  expect(contrastRatio('#ffffff', '#000000')).toBeCloseTo(21, 5);
});

test.each([
  ['the default palette', '#111111'],
  ['a black output', '#000000'],
  ['a white output', '#ffffff'],
  ['a pale output', '#f4eedd'],
  ['a mid grey output', '#777777'],
  ['a deep blue output', '#001a4d'],
  ['an unreadable colour text', 'not a colour'],
])('every note reads at 4.5:1 on %s', (_, bg) => {
  const colors = noteColors(bg);
  const on = /^#[0-9a-f]{6}$/.test(bg) ? bg : '#000000';
  for (const color of Object.values(colors)) expect(contrastRatio(color, on)).toBeGreaterThanOrEqual(readableContrast);
});

test('on the default palette the notes keep the Dark theme colours, whatever the chrome theme', () => {
  const dark = themes[0].colors;
  expect(noteColors('#111111')).toEqual({ note: dark['accent-text'], error: dark.danger, sent: dark.warn, dim: dark['text-dim'] });
});
