// A world's switches and edits over one plugin's rules, as PluginItems reads and writes them.
import type { Profile } from '../records/records';
import { canonicalEqual, type PluginInfo } from './approval';

export const editableKinds = ['triggers', 'aliases', 'timers', 'macros'] as const;
export type EditableKind = (typeof editableKinds)[number];

export interface Item {
  id: string;
  enabled?: boolean;
  [key: string]: unknown;
}

export interface EditedRules {
  triggers: Item[];
  aliases: Item[];
  timers: Item[];
  macros: Item[];
  variables: unknown[];
  panes: unknown[];
}

export interface Override {
  plugin: string;
  disabled: string[];
  enabled: string[];
  edited: EditedRules;
}

const emptyEdited = (): EditedRules => ({ triggers: [], aliases: [], timers: [], macros: [], variables: [], panes: [] });

export function overrideFor(world: Profile | null | undefined, pluginId: string): Override {
  const found = (Array.isArray(world?.plugin_overrides) ? (world!.plugin_overrides as Override[]) : []).find(
    (o) => o.plugin === pluginId,
  );
  if (!found) return { plugin: pluginId, disabled: [], enabled: [], edited: emptyEdited() };
  return {
    plugin: pluginId,
    disabled: [...(found.disabled ?? [])],
    enabled: [...(found.enabled ?? [])],
    edited: { ...emptyEdited(), ...found.edited },
  };
}

export function pluginItems(plugin: PluginInfo, kind: EditableKind): Item[] {
  const items = plugin.rules?.[kind];
  return Array.isArray(items) ? (items as Item[]) : [];
}

function ownState(plugin: PluginInfo, id: string): boolean {
  for (const kind of editableKinds) {
    const item = pluginItems(plugin, kind).find((i) => i.id === id);
    if (item) return item.enabled !== false;
  }
  return true;
}

// The back end's order: a switch on wins over a switch off.
export function itemState(plugin: PluginInfo, override: Override, id: string): boolean {
  if (override.enabled.includes(id)) return true;
  if (override.disabled.includes(id)) return false;
  return ownState(plugin, id);
}

export function setItemState(plugin: PluginInfo, override: Override, id: string, on: boolean): Override {
  const next = { ...override, enabled: override.enabled.filter((x) => x !== id), disabled: override.disabled.filter((x) => x !== id) };
  if (on !== ownState(plugin, id)) (on ? next.enabled : next.disabled).push(id);
  return next;
}

export function isEmptyOverride(o: Override): boolean {
  return !o.enabled.length && !o.disabled.length && editableKinds.every((k) => !o.edited[k].length) &&
    !o.edited.variables.length && !o.edited.panes.length;
}

// The world's overrides with this plugin's replaced; an empty one is left out.
export function withOverride(world: Profile, override: Override): unknown[] {
  const others = (Array.isArray(world.plugin_overrides) ? (world.plugin_overrides as Override[]) : []).filter(
    (o) => o.plugin !== override.plugin,
  );
  return isEmptyOverride(override) ? others : [...others, override];
}

// The items a fixed-set editor shows: the plugin's, each replaced by its edited copy, in its state here.
export function itemsForEditor(plugin: PluginInfo, override: Override, kind: EditableKind): Item[] {
  return pluginItems(plugin, kind).map((item) => {
    const edited = override.edited[kind].find((e) => e.id === item.id);
    return { ...(edited ?? item), enabled: itemState(plugin, override, item.id) };
  });
}

const withoutEnabled = ({ enabled: _, ...rest }: Item) => rest;

// What the editor stored becomes the edited copies that differ from the plugin's own (apart from `enabled`),
// followed by the edits of ids the plugin no longer has; each stored item's state becomes a switch.
export function afterEditorStore(plugin: PluginInfo, override: Override, kind: EditableKind, stored: Item[]): Override {
  const own = pluginItems(plugin, kind);
  const differing = stored.filter((s) => {
    const mine = own.find((o) => o.id === s.id);
    return mine ? !canonicalEqual(withoutEnabled(s), withoutEnabled(mine)) : true;
  });
  const gone = override.edited[kind].filter((e) => !own.some((o) => o.id === e.id));
  let next: Override = { ...override, edited: { ...override.edited, [kind]: [...differing, ...gone] } };
  for (const item of stored) next = setItemState(plugin, next, item.id, item.enabled !== false);
  return next;
}

// Forgetting orphans removes their ids from the switches and the four edited lists.
export function forgetIds(override: Override, ids: readonly string[]): Override {
  const keep = (id: string) => !ids.includes(id);
  const edited = { ...override.edited };
  for (const kind of editableKinds) edited[kind] = edited[kind].filter((i) => keep(i.id));
  return { ...override, enabled: override.enabled.filter(keep), disabled: override.disabled.filter(keep), edited };
}
