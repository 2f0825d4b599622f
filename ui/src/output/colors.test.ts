import { describe, expect, it } from 'vitest';
import { defaultPalette } from '../blocks/defaults';
import type { Color, Style } from '../records/line';
import { style as plain } from '../records/testing';
import { spanStyle, xtermColor } from './colors';

const palette = defaultPalette();

describe('xtermColor', () => {
  it.each([
    [0, '#000000'],
    [1, '#cc0000'],
    [15, '#eeeeec'],
    [16, 'rgb(0, 0, 0)'],
    [17, 'rgb(0, 0, 95)'],
    [196, 'rgb(255, 0, 0)'],
    [231, 'rgb(255, 255, 255)'],
    [232, 'rgb(8, 8, 8)'],
    [255, 'rgb(238, 238, 238)'],
  ])('maps %i to %s', (i, expected) => {
    expect(xtermColor(i, palette)).toBe(expected);
  });

  it('takes missing palette entries from the default palette', () => {
    const short = { ...palette, ansi: ['#101010', '#202020'] };
    expect(xtermColor(1, short)).toBe('#202020');
    expect(xtermColor(9, short)).toBe('#ef2929');
  });
});

describe('span style', () => {
  const style = (fg: Color, more: Partial<Style> = {}): Style => plain({ fg, ...more });
  const red: Color = { kind: 'indexed', i: 1 };
  const brightRed: Color = { kind: 'indexed', i: 9 };

  it.each([
    ['bold 1, bright on', style(red, { bold: true }), true, '#ef2929'],
    ['bold 1, bright off', style(red, { bold: true }), false, '#cc0000'],
    ['bold 9, bright on', style(brightRed, { bold: true }), true, '#ef2929'],
    ['bold default, bright on', style({ kind: 'default' }, { bold: true }), true, undefined],
    ['plain 1, bright on', style(red), true, '#cc0000'],
  ])('%s', (_name, s, boldBright, colour) => {
    const css = spanStyle(s, palette, boldBright);
    expect(css.color).toBe(colour);
    expect(css.fontWeight).toBe(s.bold ? 'bold' : undefined);
  });

  it('reverses default colours into the palette background on its text colour', () => {
    const css = spanStyle(style({ kind: 'default' }, { reverse: true }), palette, true);
    expect(css).toMatchObject({ color: '#111111', background: '#dddddd' });
  });

  it('writes rgb colours, dims and decorations', () => {
    const css = spanStyle(
      style({ kind: 'rgb', r: 1, g: 2, b: 3 }, { dim: true, italic: true, underline: true }),
      palette,
      true,
    );
    expect(css).toEqual({ color: 'rgb(1, 2, 3)', opacity: 0.7, fontStyle: 'italic', textDecoration: 'underline' });
  });
});
