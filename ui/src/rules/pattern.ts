// Multi-line patterns are kept as one text with backslash-n between lines, so a regular-expression escape
// such as \d stays inside its line and only the two characters \ n split.
export const maxPatternLines = 10;

export function splitPattern(pattern: string): string[] {
  const lines: string[] = [];
  let current = '';
  for (let i = 0; i < pattern.length; i++) {
    const c = pattern[i];
    if (c === '\\' && i + 1 < pattern.length) {
      const next = pattern[i + 1];
      if (next === 'n') {
        lines.push(current);
        current = '';
      } else {
        current += c + next;
      }
      i++;
    } else {
      current += c;
    }
  }
  lines.push(current);
  return lines;
}

// No line holds a character: such a pattern matches every line.
export function isEmptyPattern(pattern: string): boolean {
  return splitPattern(pattern).every((line) => line === '');
}

export function joinPattern(lines: readonly string[]): string {
  return lines.join('\\n');
}

export function textLines(text: string): string[] {
  return text.split(/\r\n|\r|\n/);
}

// A paste of several lines replaces line `at` with the pasted lines; null means an ordinary paste.
export function pasteLines(current: readonly string[], at: number, pasted: string): string[] | null {
  const incoming = textLines(pasted);
  if (incoming.length < 2) return null;
  return [...current.slice(0, at), ...incoming, ...current.slice(at + 1)].slice(0, maxPatternLines);
}

const special = /[.*+?^${}()|[\]\\]/g;

// The pattern of a trigger made from selected output: blank lines dropped, every line literal.
export function seedPattern(text: string): { pattern: string; multiline: boolean } | null {
  const lines = textLines(text).filter((line) => line.trim() !== '');
  if (!lines.length) return null;
  const kept = lines.slice(0, maxPatternLines).map((line) => line.replace(special, '\\$&'));
  return { pattern: joinPattern(kept), multiline: kept.length > 1 };
}

// Switching multiline on gives a one-line pattern a second, empty line to type into.
export function withMultiline(pattern: string): string {
  return splitPattern(pattern).length < 2 ? joinPattern([splitPattern(pattern)[0], '']) : pattern;
}
