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

const modifierKeys = new Set(['Control', 'Alt', 'Shift', 'Meta']);

// Empty for a modifier alone, a key without a code, and Enter without a modifier (it always sends).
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
