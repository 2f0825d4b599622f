// The installed plugins, read afresh by each view that asks, and the page-wide copy the docks read for
// panel ids and titles. Every load merges the plugins' strings into the page's string tables.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { errorMessage, invoke } from '../bridge/invoke';
import { mergePluginMessages } from '../i18n/i18n';
import type { PluginInfo } from './approval';

export interface BrokenPlugin {
  dir: string;
  why: string;
}

interface PluginList {
  plugins: PluginInfo[];
  broken: BrokenPlugin[];
}

let pageList: PluginInfo[] = [];
let pageLoaded = false;
let pageLoading: Promise<void> | null = null;
const listeners = new Set<() => void>();

function publish(plugins: PluginInfo[]) {
  pageList = plugins;
  pageLoaded = true;
  for (const listener of listeners) listener();
}

async function fetchPlugins(): Promise<PluginList> {
  const list = await invoke<PluginList>('list_plugins');
  const plugins = Array.isArray(list?.plugins) ? list.plugins : [];
  for (const plugin of plugins) if (plugin.messages) mergePluginMessages(plugin.id, plugin.messages);
  publish(plugins);
  return { plugins, broken: Array.isArray(list?.broken) ? list.broken : [] };
}

// The page-wide copy: loaded once by the first dock that needs it, replaced by every later load.
export function usePluginSlot(): PluginInfo[] {
  const list = useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    () => pageList,
  );
  useEffect(() => {
    if (pageLoaded || pageLoading) return;
    pageLoading = fetchPlugins()
      .then(() => {}, () => {})
      .finally(() => {
        // A failed load is tried again by the next dock that mounts.
        pageLoading = null;
      });
  }, []);
  return list;
}

export interface PluginsState {
  plugins: PluginInfo[];
  broken: BrokenPlugin[];
  error: string | null;
  // False until the first load has answered.
  ready: boolean;
  reload: () => Promise<void>;
}

export function usePlugins(): PluginsState {
  const [state, setState] = useState<Omit<PluginsState, 'reload'>>({ plugins: [], broken: [], error: null, ready: false });
  const live = useRef(true);
  const reload = useCallback(async () => {
    try {
      const list = await fetchPlugins();
      if (live.current) setState({ ...list, error: null, ready: true });
    } catch (failure) {
      if (live.current) setState((s) => ({ ...s, error: errorMessage(failure), ready: true }));
    }
  }, []);
  useEffect(() => {
    live.current = true;
    void reload();
    return () => {
      live.current = false;
    };
  }, [reload]);
  return { ...state, reload };
}
