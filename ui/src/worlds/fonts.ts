// Which of the usual monospaced fonts are installed, told by canvas text widths, worked out once per page load.
import { defaultFontFamily } from '../blocks/defaults';

export const knownFonts = [
  'Cascadia Code', 'Cascadia Mono', 'Fira Code', 'JetBrains Mono', 'Source Code Pro', 'Hack', 'Inconsolata',
  'Roboto Mono', 'Ubuntu Mono', 'DejaVu Sans Mono', 'Liberation Mono', 'Noto Sans Mono', 'IBM Plex Mono',
  'Consolas', 'Menlo', 'Monaco', 'SF Mono', 'Courier New', 'Lucida Console', 'Andale Mono',
];

const testText = 'mmmmmmmmmmlliWWWW0123456789';
const generics = ['monospace', 'serif', 'sans-serif'];

export function fontValue(name: string): string {
  return `"${name}", ui-monospace, monospace`;
}

// A font is there when, in front of at least one generic family, it changes the width of the test text.
export function installedFonts(): string[] {
  const context = document.createElement('canvas').getContext('2d');
  if (!context) return [];
  const width = (font: string) => {
    context.font = `72px ${font}`;
    return context.measureText(testText).width;
  };
  const base = generics.map(width);
  return knownFonts
    .filter((name) => generics.some((generic, i) => width(`"${name}", ${generic}`) !== base[i]))
    .sort((a, b) => a.localeCompare(b));
}

let cached: string[] | null = null;

export function fontOptions(current: string, labels: { fontDefault: string; fontCurrent: string }) {
  cached ??= installedFonts();
  const options = [
    { value: defaultFontFamily, label: labels.fontDefault },
    ...cached.map((name) => ({ value: fontValue(name), label: name })),
  ];
  if (!options.some((option) => option.value === current)) options.unshift({ value: current, label: labels.fontCurrent });
  return options;
}
