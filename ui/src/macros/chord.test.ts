import { expect, test } from 'vitest';
import { chordLabel, chordText, type ChordKey } from './chord';

const press = (code: string, key: string, mods: string[] = []): ChordKey => ({
  code,
  key,
  ctrlKey: mods.includes('Ctrl'),
  altKey: mods.includes('Alt'),
  shiftKey: mods.includes('Shift'),
  metaKey: mods.includes('Meta'),
});

test.each([
  ['a letter', press('KeyA', 'a'), false, 'KeyA'],
  ['modifiers in their fixed order', press('KeyA', 'A', ['Shift', 'Meta', 'Ctrl', 'Alt']), false, 'Ctrl+Alt+Shift+Meta+KeyA'],
  ['Ctrl+Shift', press('KeyA', 'A', ['Ctrl', 'Shift']), false, 'Ctrl+Shift+KeyA'],
  ['a function key', press('F1', 'F1', ['Alt']), false, 'Alt+F1'],
  ['a number-pad key by its code', press('Numpad8', '8'), false, 'Numpad8'],
  ['a number-pad key with numlock on', press('Numpad8', '8'), true, 'Numpad:8'],
  ['a number-pad key with numlock off', press('Numpad8', 'ArrowUp'), true, 'Numpad:ArrowUp'],
  ['a modified Enter', press('Enter', 'Enter', ['Shift']), false, 'Shift+Enter'],
  ['bare Enter', press('Enter', 'Enter'), false, ''],
  ['bare number-pad Enter, even with numlock respected', press('NumpadEnter', 'Enter'), true, ''],
  ['a modifier alone', press('ShiftLeft', 'Shift', ['Shift']), false, ''],
  ['a key without a code', press('', 'Unidentified'), false, ''],
  ['AltGraph alone, which types @ and € on many layouts', press('AltRight', 'AltGraph', ['Ctrl', 'Alt']), false, ''],
  ['Ctrl+Escape, made as any chord', press('Escape', 'Escape', ['Ctrl']), false, 'Ctrl+Escape'],
  ['all four modifiers with F5', press('F5', 'F5', ['Ctrl', 'Alt', 'Shift', 'Meta']), false, 'Ctrl+Alt+Shift+Meta+F5'],
  ['the number-pad plus with numlock on', press('NumpadAdd', '+', ['Ctrl']), true, 'Ctrl+Numpad:+'],
])('%s', (_, event, numlock, chord) => {
  expect(chordText(event, numlock)).toBe(chord);
});

test.each([
  ['', ''],
  ['KeyA', 'A'],
  ['Shift+KeyA', 'Shift + A'],
  ['Ctrl+Shift+KeyA', 'Ctrl + Shift + A'],
  ['Digit1', '1'],
  ['Numpad8', 'Numpad 8'],
  ['Numpad:8', 'Numpad 8 (numlock)'],
  ['Numpad:ArrowUp', 'Numpad ArrowUp (numlock)'],
  ['Ctrl+Numpad:+', 'Ctrl + Numpad + (numlock)'],
  ['NumpadSubtract', 'Numpad \u2212'],
  ['NumpadEnter', 'Numpad Enter'],
  ['Alt+ArrowUp', 'Alt + ↑'],
  ['Escape', 'Esc'],
  ['Backslash', '\\'],
  ['Ctrl+Alt+Shift+Meta+F5', 'Ctrl + Alt + Shift + Meta + F5'],
  ['Tab', 'Tab'],
])('the chord %j reads %j', (chord, label) => {
  expect(chordLabel(chord)).toBe(label);
});
