// Colour names given to Note, found in one line of Lua, so the editor can draw each in its colour (lua.css
// holds the default palette's sixteen).
export const noteColors: Record<string, number> = {
  black: 0, red: 1, green: 2, yellow: 3, blue: 4, magenta: 5, purple: 5, cyan: 6, white: 7, grey: 8, gray: 8,
  'bright red': 9, 'bright green': 10, 'bright yellow': 11, 'bright blue': 12, 'bright magenta': 13,
  'bright purple': 13, 'bright cyan': 14, 'bright white': 15,
};

export interface NoteMark {
  from: number;
  to: number;
  color: number;
}

// The lazy run stops at the first comma that a quoted name follows; the same quote must close it.
const call = /\bNote\s*\(.*?,\s*(["'])([A-Za-z ]+)\1/g;

export function findNoteMarks(line: string): NoteMark[] {
  const marks: NoteMark[] = [];
  for (const m of line.matchAll(call)) {
    const color = noteColors[m[2].trim().toLowerCase()];
    if (color === undefined) continue;
    const to = m.index + m[0].length - 1;
    marks.push({ from: to - m[2].length, to, color });
  }
  return marks;
}
