// Output colours: the 256-colour mapping and the style of one span under the output palette.
import type { CSSProperties } from 'react';
import type { Color, Style } from '../records/line';
import type { Palette } from '../records/records';
import { defaultPalette } from '../blocks/defaults';

const fallbackAnsi = defaultPalette().ansi;
const cubeLevel = (k: number) => (k === 0 ? 0 : 40 * k + 55);

export function rgbText(r: number, g: number, b: number): string {
  return `rgb(${r}, ${g}, ${b})`;
}

export function xtermColor(i: number, palette: Palette): string {
  if (i < 16) return palette.ansi[i] ?? fallbackAnsi[i];
  if (i < 232) {
    const n = i - 16;
    return rgbText(cubeLevel(Math.floor(n / 36)), cubeLevel(Math.floor((n % 36) / 6)), cubeLevel(n % 6));
  }
  const v = 10 * (i - 232) + 8;
  return rgbText(v, v, v);
}

// Undefined means "inherit the view's own colour".
export function outputColor(color: Color, palette: Palette): string | undefined {
  switch (color.kind) {
    case 'indexed':
      return xtermColor(color.i, palette);
    case 'rgb':
      return rgbText(color.r, color.g, color.b);
    default:
      return undefined;
  }
}

export function spanStyle(style: Style, palette: Palette, boldBright: boolean): CSSProperties {
  let fg = outputColor(style.fg, palette);
  let bg = outputColor(style.bg, palette);
  if (boldBright && style.bold && style.fg.kind === 'indexed' && style.fg.i < 8) {
    fg = xtermColor(style.fg.i + 8, palette);
  }
  if (style.reverse) {
    const text = bg ?? palette.bg;
    bg = fg ?? palette.fg;
    fg = text;
  }
  const css: CSSProperties = {};
  if (fg !== undefined) css.color = fg;
  if (bg !== undefined) css.background = bg;
  if (style.bold) css.fontWeight = 'bold';
  if (style.italic) css.fontStyle = 'italic';
  if (style.underline) css.textDecoration = 'underline';
  if (style.dim) css.opacity = 0.7;
  return css;
}
