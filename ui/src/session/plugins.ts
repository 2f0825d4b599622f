// Which of the installed plugins run for a world, and the panes and chords they bring.
import type { Profile } from '../records/records';
import { forThisGame, isApproved, type KeyedMacro, type PluginInfo, type PluginPane } from '../plugins/approval';

// The page's copy of the back end's rule. A user plugin whose id a bundled plugin also uses never runs.
export function pluginsFor(plugins: readonly PluginInfo[], world: Profile | undefined): PluginInfo[] {
  const bundledIds = new Set(plugins.filter((p) => p.bundled).map((p) => p.id));
  return plugins.filter((plugin) => {
    if (!plugin.bundled && bundledIds.has(plugin.id)) return false;
    if (!forThisGame(plugin, world)) return false;
    if (plugin.bundled) return !world?.disabled_plugins.includes(plugin.id);
    return world !== undefined && isApproved(plugin, world);
  });
}

// The world's panes, then the loaded plugins' panes it does not already name.
export function panesFor(world: Profile | undefined, loaded: readonly PluginInfo[]): PluginPane[] {
  const panes = [...((world?.panes ?? []) as PluginPane[])];
  const names = new Set(panes.map((p) => p.name));
  for (const plugin of loaded) {
    for (const pane of plugin.rules?.panes ?? []) {
      if (!pane.name?.trim() || names.has(pane.name)) continue;
      names.add(pane.name);
      panes.push(pane);
    }
  }
  return panes;
}

interface MacroOverride {
  plugin?: string;
  disabled?: string[];
  enabled?: string[];
  edited?: { macros?: KeyedMacro[] };
}

// A plugin's macros as the world runs them: its first override's edited copies replace them by id, then its
// switches apply, off winning over on.
export function overriddenMacros(plugin: PluginInfo, world: Profile | undefined): KeyedMacro[] {
  const macros = plugin.rules?.macros ?? [];
  const override = ((world?.plugin_overrides ?? []) as MacroOverride[]).find((o) => o.plugin === plugin.id);
  if (!override) return macros;
  return macros.map((macro) => {
    const edited = override.edited?.macros?.find((m) => m.id === macro.id) ?? macro;
    if (macro.id !== undefined && override.disabled?.includes(macro.id)) return { ...edited, enabled: false };
    if (macro.id !== undefined && override.enabled?.includes(macro.id)) return { ...edited, enabled: true };
    return edited;
  });
}

// The chords the command line reports: the enabled, keyed macros of the world and of its loaded plugins.
export function macroKeysFor(world: Profile | undefined, loaded: readonly PluginInfo[]): string[] {
  const macros = [...((world?.macros ?? []) as KeyedMacro[]), ...loaded.flatMap((p) => overriddenMacros(p, world))];
  return [...new Set(macros.filter((m) => m.enabled && m.key).map((m) => m.key!))];
}
