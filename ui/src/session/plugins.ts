// The page's plugin list, loaded once and shared by every tab, and which of its plugins run for a world.
import { useEffect, useState } from 'react';
import { invoke } from '../bridge/invoke';
import { mergePluginMessages } from '../i18n/i18n';
import type { Profile } from '../records/records';

export interface PluginPane {
  name: string;
  scrollback?: number;
  timestamps?: boolean;
  [key: string]: unknown;
}

export interface PluginInfo {
  id: string;
  name: string;
  bundled: boolean;
  targets: string[];
  digest: string;
  panel?: { title?: string; [key: string]: unknown } | null;
  rules?: { panes?: PluginPane[]; macros?: KeyedMacro[] };
  messages?: Record<string, Record<string, string>>;
}

export interface KeyedMacro {
  id?: string;
  key?: string;
  enabled?: boolean;
}

let cached: Promise<PluginInfo[]> | null = null;

function loadPlugins(): Promise<PluginInfo[]> {
  cached ??= invoke<{ plugins: PluginInfo[] }>('list_plugins')
    .then((list) => {
      const plugins = list?.plugins ?? [];
      for (const plugin of plugins) if (plugin.messages) mergePluginMessages(plugin.id, plugin.messages);
      return plugins;
    })
    .catch(() => {
      // A failed load is tried again by the next view that asks.
      cached = null;
      return [];
    });
  return cached;
}

export function usePlugins(): PluginInfo[] {
  const [plugins, setPlugins] = useState<PluginInfo[]>([]);
  useEffect(() => {
    let live = true;
    void loadPlugins().then((list) => live && setPlugins(list));
    return () => {
      live = false;
    };
  }, []);
  return plugins;
}

interface Approval {
  id?: string;
  digest?: string;
}

export function pluginsFor(plugins: readonly PluginInfo[], world: Profile | undefined): PluginInfo[] {
  return plugins.filter((plugin) => {
    if (plugin.targets.length && !(world && plugin.targets.includes(world.mud))) return false;
    if (plugin.bundled) return !world?.disabled_plugins.includes(plugin.id);
    if (!world || !plugin.digest) return false;
    return (world.approved_plugins as Approval[]).some((a) => a.id === plugin.id && a.digest === plugin.digest);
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
