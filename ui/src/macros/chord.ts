// The text that names a key press for macros. The back end compares it byte for byte, so recording a macro
// and pressing its key must both go through chordText with the same numlock setting.
export interface ChordKey {
  key: string;
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

const modifierKeys = new Set(['Control', 'Alt', 'Shift', 'Meta', 'AltGraph']);

// Empty for a modifier alone, a key without a code, and Enter without a modifier (it always sends).
// AltGraph alone is no chord either: on many layouts it is what types @, € and [.
export function chordText(event: ChordKey, respectNumlock: boolean): string {
  if (modifierKeys.has(event.key) || !event.code) return '';
  const mods: string[] = [];
  if (event.ctrlKey) mods.push('Ctrl');
  if (event.altKey) mods.push('Alt');
  if (event.shiftKey) mods.push('Shift');
  if (event.metaKey) mods.push('Meta');
  if (!mods.length && (event.code === 'Enter' || event.code === 'NumpadEnter')) return '';
  const keyPart = respectNumlock && event.code.startsWith('Numpad') ? `Numpad:${event.key}` : event.code;
  return [...mods, keyPart].join('+');
}

const modifierWords = ['Ctrl', 'Alt', 'Shift', 'Meta'];

const keyNames: Record<string, string> = {
  ArrowUp: '↑',
  ArrowDown: '↓',
  ArrowLeft: '←',
  ArrowRight: '→',
  NumpadAdd: 'Numpad +',
  NumpadSubtract: 'Numpad \u2212',
  NumpadMultiply: 'Numpad *',
  NumpadDivide: 'Numpad /',
  NumpadDecimal: 'Numpad .',
  NumpadEnter: 'Numpad Enter',
  Space: 'Space',
  Escape: 'Esc',
  Backquote: '`',
  BracketLeft: '[',
  BracketRight: ']',
  Semicolon: ';',
  Quote: "'",
  Comma: ',',
  Period: '.',
  Slash: '/',
  Backslash: '\\',
  Minus: '-',
  Equal: '=',
};

function keyLabel(part: string): string {
  if (part.startsWith('Numpad:')) return `Numpad ${part.slice('Numpad:'.length)} (numlock)`;
  if (Object.hasOwn(keyNames, part)) return keyNames[part];
  if (part.startsWith('Numpad')) return `Numpad ${part.slice('Numpad'.length)}`;
  if (part.startsWith('Key') && part.length > 3) return part.slice(3);
  if (part.startsWith('Digit') && part.length > 5) return part.slice(5);
  return part;
}

// The modifier words are taken off the front, so a numlock key part that holds "+" (Numpad:+) stays whole.
export function chordLabel(chord: string): string {
  if (!chord) return '';
  const pieces: string[] = [];
  let rest = chord;
  for (;;) {
    const word = modifierWords.find((w) => rest.startsWith(`${w}+`) && rest.length > w.length + 1);
    if (!word) break;
    pieces.push(word);
    rest = rest.slice(word.length + 1);
  }
  pieces.push(keyLabel(rest));
  return pieces.join(' + ');
}
