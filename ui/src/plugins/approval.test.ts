import { describe, expect, it } from 'vitest';
import { defaultWorld } from '../blocks/defaults';
import type { Profile } from '../records/records';
import { pluginsFor } from '../session/plugins';
import {
  canonicalEqual, changedSinceApproval, deltaText, forThisGame, isApproved, itemCount, ruleKinds, usesBundledId, whatChanged, withApproval,
  type PluginInfo,
} from './approval';
import { afterEditorStore, forgetIds, itemState, itemsForEditor, overrideFor, setItemState, withOverride } from './overrides';

const plugin = (id: string, extra: Partial<PluginInfo> = {}): PluginInfo => ({
  id, name: id, bundled: false, targets: [], digest: 'd1', version: '1.0', author: 'Ann', capabilities: ['gmcp'], rules: {},
  ...extra,
});
const world = (extra: Partial<Profile> = {}): Profile => ({ ...defaultWorld(), name: 'W', ...extra });
const send = (command: string) => ({ action: { kind: 'send', command } });

describe('the approval model', () => {
  it('approving stores what the plugin is now and replaces any earlier approval of the id', () => {
    const p = plugin('p', { lua: 'main.lua', rules: { triggers: [send('x')], variables: [{}] } });
    const once = world({ approved_plugins: withApproval(world({ approved_plugins: [{ id: 'p', digest: 'old' }, { id: 'q' }] }), p, true) });
    expect(once.approved_plugins).toEqual([
      { id: 'q' },
      { id: 'p', digest: 'd1', version: '1.0', seen: { capabilities: ['gmcp'], author: 'Ann', items: 2, scripts: true } },
    ]);
    expect(isApproved(p, once)).toBe(true);
    expect(isApproved({ ...p, digest: 'd2' }, once)).toBe(false);
    expect(changedSinceApproval({ ...p, digest: 'd2' }, once)).toBe(true);
    expect(changedSinceApproval(plugin('other'), once)).toBe(false);
    expect(withApproval(once, p, false)).toEqual([{ id: 'q' }]);
    // A plugin without a digest is never approved.
    expect(isApproved({ ...p, digest: '' }, world({ approved_plugins: [{ id: 'p', digest: '' }] }))).toBe(false);
  });

  const approvedAs = (seen: object) =>
    world({ approved_plugins: [{ id: 'p', digest: 'old', version: '0.9', seen: { capabilities: ['gmcp'], author: 'Ann', items: 0, scripts: false, ...seen } }] });
  it.each([
    ['only its Lua text changed', {}, {}, 'Its contents changed, but not what it can do.'],
    ['gained capabilities', { capabilities: ['gmcp', 'send', 'storage'] }, {}, 'It now asks to be able to: can send commands, keeps its own data.'],
    ['lost one', { capabilities: [] }, {}, 'It no longer asks to: reads game data.'],
    ['now runs a script', { lua: 'main.lua' }, {}, 'It now runs a script, and did not before.'],
    ['changed hands', { author: 'Bob' }, {}, 'It has changed hands: it was by Ann, now Bob.'],
    ['lost its author', { author: '' }, {}, 'It has changed hands: it was by Ann, now nobody named.'],
    ['gained an author it never had', { author: 'Bob' }, { author: '' }, 'Its contents changed, but not what it can do.'],
    ['brings more', { rules: { triggers: [send('a'), send('b')] } }, {}, 'It brings 2 more items than before.'],
    ['brings fewer', {}, { items: 3 }, 'It brings 3 fewer items than before.'],
    ['everything at once', { capabilities: ['send'], lua: 'x.lua', author: 'Bob', rules: { timers: [{ code: true }] } }, {},
      'It now asks to be able to: can send commands. It now runs a script, and did not before. It has changed hands: it was by Ann, now Bob. It brings 1 more item than before. It no longer asks to: reads game data.'],
  ])('says what changed: %s', (_, now, seen, text) => {
    const p = plugin('p', { digest: 'new', ...now });
    const delta = whatChanged(p, approvedAs(seen))!;
    expect(deltaText(delta, p.author ?? '')).toBe(text);
  });

  it('counts items and tells the kinds of rules apart', () => {
    const rules = {
      triggers: [{ action: { kind: 'gag' } }, send('  ')],
      aliases: [{ action: { kind: 'code', source: '' } }],
      timers: [{ code: false, command: 'look' }],
      macros: [],
      variables: [{}, {}],
      panes: [{ name: 'p' }],
    };
    expect(itemCount(rules)).toBe(7);
    expect(ruleKinds(rules)).toEqual({ code: true, sends: true, writes: true });
    expect(ruleKinds({ triggers: [send(' ')], timers: [{ code: true, command: 'x' }] })).toEqual({ code: true, sends: false, writes: false });
    expect(ruleKinds({ aliases: [{ action: { kind: 'gag' } }] })).toEqual({ code: false, sends: false, writes: false });
  });

  it('runs plugins by game, switch and approval, and never a user plugin under a bundled id', () => {
    const w = world({ mud: 'aard', approved_plugins: withApproval(world(), plugin('diag', { digest: 'u' }), true) });
    const list = [plugin('diag', { bundled: true, digest: 'b' }), plugin('diag', { digest: 'u' }), plugin('aard', { bundled: true, targets: ['aard'] })];
    expect(pluginsFor(list, w).map((p) => [p.id, p.bundled])).toEqual([['diag', true], ['aard', true]]);
    // The tab tells the copy apart, never the bundled plugin itself or a user plugin of its own id.
    expect(list.map((p) => usesBundledId(p, list))).toEqual([false, true, false]);
    expect(usesBundledId(plugin('mine'), list)).toBe(false);
    expect(forThisGame(plugin('x', { targets: ['aard'] }), world({ mud: '' }))).toBe(false);
    expect(forThisGame(plugin('x', { targets: [] }), null)).toBe(true);
  });

  it('compares values canonically: member order does not count, array order does', () => {
    expect(canonicalEqual({ a: 1, b: { c: [1, 2], d: null } }, { b: { d: null, c: [1, 2] }, a: 1 })).toBe(true);
    expect(canonicalEqual({ c: [1, 2] }, { c: [2, 1] })).toBe(false);
    expect(canonicalEqual({ a: 1 }, { a: 1, b: 2 })).toBe(false);
  });
});

describe('PluginItems switches and edits', () => {
  const p = plugin('p', {
    rules: {
      triggers: [{ id: 't1', name: 'on', enabled: true, action: { kind: 'gag' } }, { id: 't2', name: 'off', enabled: false, action: { kind: 'gag' } }],
      timers: [{ id: 'm1', command: 'look' }],
    },
  });

  it('reads switch on over switch off, and stores only what differs from the plugin', () => {
    let o = overrideFor(world(), 'p');
    expect([itemState(p, o, 't1'), itemState(p, o, 't2'), itemState(p, o, 'm1')]).toEqual([true, false, true]);
    o = setItemState(p, o, 't1', false);
    o = setItemState(p, o, 't2', true);
    expect([o.disabled, o.enabled]).toEqual([['t1'], ['t2']]);
    // Both lists holding an id: on wins, as in the back end.
    expect(itemState(p, { ...o, disabled: ['t2'] }, 't2')).toBe(true);
    // Back to the plugin's own state: the id leaves both lists, and the empty override leaves the world.
    o = setItemState(p, setItemState(p, o, 't1', true), 't2', false);
    expect([o.disabled, o.enabled]).toEqual([[], []]);
    const stored = world({ plugin_overrides: [{ plugin: 'q' }, { plugin: 'p', disabled: ['x'] }] });
    expect(withOverride(stored, o)).toEqual([{ plugin: 'q' }]);
    expect(withOverride(stored, setItemState(p, o, 't1', false))).toEqual([{ plugin: 'q' }, { ...o, disabled: ['t1'] }]);
  });

  it('keeps an edited copy only while it differs from the plugin\'s own, and keeps edits of ids gone', () => {
    let o = overrideFor(world({ plugin_overrides: [{ plugin: 'p', disabled: [], enabled: [], edited: { triggers: [{ id: 'gone', name: 'x' }] } }] }), 'p');
    const shown = itemsForEditor(p, o, 'triggers');
    expect(shown.map((i) => [i.id, i.enabled])).toEqual([['t1', true], ['t2', false]]);
    o = afterEditorStore(p, o, 'triggers', [{ ...shown[0], name: 'renamed' }, { ...shown[1], enabled: true }]);
    expect(o.edited.triggers.map((i) => i.id)).toEqual(['t1', 'gone']);
    expect(o.enabled).toEqual(['t2']);
    // Renamed back: the copy equals the plugin's own apart from enabled, so it goes.
    o = afterEditorStore(p, o, 'triggers', [{ ...shown[0], enabled: false }, { ...shown[1] }]);
    expect(o.edited.triggers.map((i) => i.id)).toEqual(['gone']);
    expect([o.disabled, o.enabled]).toEqual([['t1'], []]);
    expect(forgetIds(o, ['gone', 't1'])).toEqual({ ...o, disabled: [], edited: { ...o.edited, triggers: [] } });
  });
});
