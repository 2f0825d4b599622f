// What the shell says at the page's start: how many pages this run showed before this one, and why
// this one was loaded when the one before was lost.
import { invoke } from '../bridge/invoke';
import { settleEarlierPages } from '../dock/shown';
import type { PluginInfo } from '../plugins/approval';

export type Restart = 'unresponsive' | 'crashed' | 'memory';

export interface PageStart {
  load: number;
  restart: Restart | null;
}

export interface RestartNote {
  restart: Restart;
  panels: string[];
}

// A page numbers its tabs from load × this, so an id never repeats within a run, whatever tabs a lost
// page had; the back end takes ids of 32 bits.
export const sessionsPerPage = 65536;

export const firstSessionId = (start: PageStart) => start.load * sessionsPerPage + 1;

const restarts: readonly string[] = ['unresponsive', 'crashed', 'memory'];

export function readPageStart(value: unknown): PageStart {
  const v = (typeof value === 'object' && value !== null ? value : {}) as Record<string, unknown>;
  const load = typeof v.load === 'number' && Number.isInteger(v.load) && v.load >= 0 ? v.load : 0;
  const restart = typeof v.restart === 'string' && restarts.includes(v.restart) ? (v.restart as Restart) : null;
  return { load, restart };
}

// After a lost page the plugin panels it had open are closed at once, before any dock draws; their
// names come afterwards.
export async function settlePageStart(start: PageStart): Promise<RestartNote | null> {
  const closed = settleEarlierPages(start.restart !== null);
  if (!start.restart) return null;
  const ids = [...new Set(closed.flatMap((c) => c.ids.map((id) => id.slice('plugin:'.length))))];
  let plugins: PluginInfo[] = [];
  if (ids.length) plugins = await invoke<{ plugins: PluginInfo[] }>('list_plugins').then((l) => l.plugins, () => []);
  const names = ids.map((id) => {
    const plugin = plugins.find((p) => p.id === id);
    return plugin?.panel?.title || plugin?.name || id;
  });
  return { restart: start.restart, panels: names };
}
