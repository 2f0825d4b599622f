import { expect, test } from 'vitest';
import { defaultWorld } from '../blocks/defaults';
import type { PluginInfo } from '../plugins/approval';
import { macroKeysFor, panesFor, pluginsFor } from './plugins';

const plugin = (id: string, extra: Partial<PluginInfo> = {}): PluginInfo => ({
  id, name: id, bundled: true, targets: [], digest: '', ...extra,
});

test('plugins run by target, switch-off and approval', () => {
  const world = { ...defaultWorld(), name: 'W', mud: 'aard', disabled_plugins: ['off'], approved_plugins: [{ id: 'mine', digest: 'd1' }] };
  const all = [
    plugin('any'),
    plugin('aard-only', { targets: ['aard'] }),
    plugin('other-game', { targets: ['other'] }),
    plugin('off'),
    plugin('mine', { bundled: false, digest: 'd1' }),
    plugin('changed', { bundled: false, digest: 'd2' }),
  ];
  expect(pluginsFor(all, world).map((p) => p.id)).toEqual(['any', 'aard-only', 'mine']);
  expect(pluginsFor(all, undefined).map((p) => p.id)).toEqual(['any', 'off']);
});

test('panes in force: the world first, then plugin panes it does not name', () => {
  const world = { ...defaultWorld(), panes: [{ name: 'chat' }] };
  const loaded = [plugin('p', { rules: { panes: [{ name: 'chat' }, { name: ' ' }, { name: 'combat' }] } })];
  expect(panesFor(world, loaded).map((p) => p.name)).toEqual(['chat', 'combat']);
});

test("macro keys: enabled, keyed macros of the world and of the loaded plugins", () => {
  const world = { ...defaultWorld(), macros: [{ key: 'F1', enabled: true }, { key: 'F2', enabled: false }, { key: '', enabled: true }] };
  const loaded = [plugin('p', { rules: { macros: [{ key: 'F3', enabled: true }, { key: 'F1', enabled: true }, { key: 'F4' }] } })];
  expect(macroKeysFor(world, loaded)).toEqual(['F1', 'F3']);
  expect(macroKeysFor(undefined, loaded)).toEqual(['F3', 'F1']);
});

test("macro keys follow the world's override of a plugin: edited keys, switches, off over on", () => {
  const loaded = [
    plugin('p', {
      rules: {
        macros: [
          { id: 'a', key: 'F5', enabled: true },
          { id: 'b', key: 'F6', enabled: false },
          { id: 'c', key: 'F7', enabled: true },
          { id: 'd', key: 'F8', enabled: false },
        ],
      },
    }),
    plugin('q', { rules: { macros: [{ id: 'a', key: 'F9', enabled: true }] } }),
  ];
  const world = {
    ...defaultWorld(),
    plugin_overrides: [
      { plugin: 'p', disabled: ['c', 'd'], enabled: ['b', 'd'], edited: { macros: [{ id: 'a', key: 'Ctrl+F5', enabled: true }] } },
      { plugin: 'p', disabled: ['a'] },
    ],
  };
  expect(macroKeysFor(world, loaded)).toEqual(['Ctrl+F5', 'F6', 'F9']);
});
