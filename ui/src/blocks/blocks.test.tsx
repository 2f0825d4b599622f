// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render } from '@testing-library/react';
import { defaultPalette } from './defaults';
import { PaletteEditor } from './PaletteEditor';
import { Toggle } from './Toggle';
import { confirmAction } from './native';
import { keyChord } from './Modal';
import { applyTheme } from './theme';

afterEach(() => {
  cleanup();
  delete window.__braskBridge;
});

// The desktop shell's side of the bridge, answering the native dialog as the user would.
function answerDialogsWith(answer: string) {
  const calls: unknown[] = [];
  window.__braskBridge = {
    automation: false,
    async call(name: string, args: string) {
      calls.push([name, JSON.parse(args)]);
      return JSON.stringify({ ok: answer });
    },
  };
  return calls;
}

describe('Toggle', () => {
  it.each([
    [false, false, [[true]]],
    [true, false, [[false]]],
    [false, true, []],
  ])('on=%s disabled=%s reports %j when clicked', (on, disabled, expected) => {
    const onChange = vi.fn();
    const view = render(<Toggle on={on} disabled={disabled} title="Echo" onChange={onChange} />);
    fireEvent.click(view.getByLabelText('Echo'));
    expect(onChange.mock.calls).toEqual(expected);
  });
});

describe('Modal key chord', () => {
  it.each([
    [{ key: 'a' }, null],
    [{ key: 'A', shiftKey: true }, null],
    [{ key: '😀' }, null],
    [{ key: '€', altKey: true }, 'Alt+€'],
    [{ key: 'Escape' }, 'Escape'],
    [{ key: 'Tab', shiftKey: true }, 'Shift+Tab'],
    [{ key: 'K', ctrlKey: true, shiftKey: true }, 'Ctrl+Shift+K'],
    [{ key: 'x', ctrlKey: true, metaKey: true, altKey: true, shiftKey: true }, 'Ctrl+Meta+Alt+Shift+x'],
  ])('%j is recorded as %j', (init, expected) => {
    expect(keyChord(new KeyboardEvent('keydown', init))).toBe(expected);
  });
});

describe('PaletteEditor', () => {
  it('reports a copy with only the changed colour replaced', () => {
    const palette = defaultPalette();
    const onChange = vi.fn();
    const view = render(<PaletteEditor palette={palette} onChange={onChange} />);
    const pickers = view.container.querySelectorAll('input[type=color]');
    expect(pickers).toHaveLength(18);
    fireEvent.input(pickers[9], { target: { value: '#123456' } });
    fireEvent.input(pickers[17], { target: { value: '#abcdef' } });
    const [first, second] = onChange.mock.calls.map((c) => c[0]);
    expect(first).toEqual({ ...palette, ansi: palette.ansi.map((c, i) => (i === 9 ? '#123456' : c)) });
    expect(second).toEqual({ ...palette, bg: '#abcdef' });
    expect(palette.ansi[9]).toBe('#ef2929');
  });
});

describe('native dialogs', () => {
  it.each([
    ['Ok', true],
    ['Cancel', false],
  ])('confirmAction answered %s yields %s', async (answer, expected) => {
    const calls = answerDialogsWith(answer);
    expect(await confirmAction('Close Riverbend?')).toBe(expected);
    expect(calls).toEqual([['plugin:dialog|message', { message: 'Close Riverbend?', buttons: 'okCancel' }]]);
  });

  it('confirmAction yields false when no shell answers', async () => {
    expect(await confirmAction('Close?')).toBe(false);
  });
});

describe('applyTheme', () => {
  it.each([
    ['light', '#ffffff', '#2f5a8f'],
    ['contrast', '#000000', '#0a5fd0'],
    ['nonsense', '#0c0c0c', '#2f5a8f'],
  ])('%s writes its colours to the root', (id, bg, accent) => {
    applyTheme(id);
    const style = document.documentElement.style;
    expect([style.getPropertyValue('--brask-bg'), style.getPropertyValue('--brask-accent')]).toEqual([bg, accent]);
  });
});
