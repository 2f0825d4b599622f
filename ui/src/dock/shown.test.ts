// @vitest-environment jsdom
import { beforeEach, describe, expect, test } from 'vitest';
import { loadPlacement, placementStoreKey, storePlacement } from './placement';
import { markShown, settleEarlierPages, shownStoreKey } from './shown';

beforeEach(() => localStorage.clear());

// What a lost page left: its shown layouts and their placements.
function lostPage(layouts: Record<string, Record<string, string>>) {
  localStorage.setItem(shownStoreKey, JSON.stringify(Object.keys(layouts).map((key) => ({ key, page: 'lost' }))));
  for (const [key, p] of Object.entries(layouts)) localStorage.setItem(placementStoreKey(key), JSON.stringify({ p, o: {} }));
}

describe('layouts shown by a lost page', () => {
  test('its open plugin panels are closed, remembering their edge; other panels and other layouts stay', () => {
    lostPage({ Cave: { 'plugin:spin': 'left', 'plugin:gone': 'hidden', map: 'top', 'plugin:float': 'float' }, Empty: { map: 'left' } });
    storePlacement('Elsewhere', { p: { 'plugin:spin': 'right' }, o: {} });
    expect(settleEarlierPages(true)).toEqual([{ layoutKey: 'Cave', ids: ['plugin:spin', 'plugin:float'] }]);
    expect(loadPlacement('Cave')).toEqual({
      p: { 'plugin:spin': 'hidden', 'plugin:gone': 'hidden', map: 'top', 'plugin:float': 'hidden' },
      o: { 'plugin:spin': 'left' },
    });
    expect(loadPlacement('Empty')).toEqual({ p: { map: 'left' }, o: {} });
    expect(loadPlacement('Elsewhere').p['plugin:spin']).toBe('right');
    // Settled once: a second look finds nothing left to close.
    expect(settleEarlierPages(true)).toEqual([]);
  });

  test('an ordinary start forgets them without closing anything, and keeps what this page shows', () => {
    lostPage({ Cave: { 'plugin:spin': 'left' } });
    const unmark = markShown('Town');
    expect(settleEarlierPages(false)).toEqual([]);
    expect(loadPlacement('Cave').p['plugin:spin']).toBe('left');
    expect(JSON.parse(localStorage.getItem(shownStoreKey)!).map((s: { key: string }) => s.key)).toEqual(['Town']);
    unmark();
    expect(JSON.parse(localStorage.getItem(shownStoreKey)!)).toEqual([]);
  });

  test('a damaged record is read as empty', () => {
    for (const text of ['{', '{"key":"x"}', '[{"key":1,"page":"p"}, null]']) {
      localStorage.setItem(shownStoreKey, text);
      expect(settleEarlierPages(true)).toEqual([]);
    }
  });
});
