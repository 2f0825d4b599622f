import { describe, expect, it } from 'vitest';
import { clashes, macroDetail, newMacro, newMacroId, usedByCommandLine, type Macro } from './macro';

const macro = (changed: Partial<Macro> = {}): Macro => ({ ...newMacro(), ...changed });

describe('macros', () => {
  it('a new macro has no key and an empty send', () => {
    const { id, ...rest } = newMacro();
    expect(id).toMatch(/^mc[0-9a-z]+$/);
    expect(newMacroId(36, 0.25)).toBe('mc109');
    expect(rest).toEqual({
      name: 'New macro', group: '', enabled: true, key: '', priority: 100, stop: false, delay_min: 0, delay_max: 0,
      action: { kind: 'send', command: '' },
    });
  });

  it.each([
    [{ key: 'Ctrl+Shift+KeyK', action: { kind: 'send', command: 'look\nscore' } }, 'Ctrl + Shift + K — Send: look'],
    [{ key: 'Numpad8', action: { kind: 'send', command: '' } }, 'Numpad 8 — Send'],
    [{ key: '', action: { kind: 'code', source: 'Send("x")' } }, 'Not bound — Run code'],
  ] as [Partial<Macro>, string][])('%j reads %j', (changed, text) => expect(macroDetail(macro(changed))).toBe(text));

  it('a key another macro holds clashes; the one being edited and an empty key do not', () => {
    const list = [macro({ key: 'F1' }), macro({ key: 'F2' }), macro({ key: '' })];
    expect(clashes(list, 1, 'F1')).toBe(true);
    expect(clashes(list, 0, 'F1')).toBe(false);
    expect(clashes(list, null, 'F2')).toBe(true);
    expect(clashes(list, null, '')).toBe(false);
  });
});

describe('a macro on a key the command line uses', () => {
  it.each([
    ['ArrowUp', true],
    ['Shift+ArrowDown', true],
    ['PageUp', true],
    ['Shift+PageDown', true],
    ['Ctrl+PageUp', false],
    ['Ctrl+Enter', true],
    ['Alt+NumpadEnter', true],
    ['Numpad:ArrowUp', true],
    ['Numpad8', false],
    ['ArrowLeft', false],
    ['KeyA', false],
    ['', false],
  ])('%s: %s', (chord, used) => {
    expect(usedByCommandLine(chord)).toBe(used);
  });
});
