// The plugin list's entries as the page sees them; whether a plugin runs in a world, what the world approved,
// and what changed since. Pure functions of the entries and the world record.
import { t, tn } from '../i18n/i18n';
import type { Profile } from '../records/records';

export interface PluginPane {
  name: string;
  scrollback?: number;
  timestamps?: boolean;
  [key: string]: unknown;
}

export interface PanelSpec {
  title: string;
  html: string;
  css?: string;
  js?: string;
}

export interface Signal {
  id: string;
  label?: string;
}

// A rule list of a plugin, in the stored form its editors own.
export interface PluginRules {
  triggers?: unknown[];
  aliases?: unknown[];
  timers?: unknown[];
  macros?: KeyedMacro[];
  variables?: unknown[];
  panes?: PluginPane[];
}

export interface PluginInfo {
  id: string;
  name: string;
  bundled: boolean;
  targets: string[];
  digest: string;
  version?: string;
  author?: string;
  description?: string;
  lua?: string;
  dir?: string;
  capabilities?: string[];
  outputs?: Signal[];
  inputs?: Signal[];
  panel?: PanelSpec | null;
  rules?: PluginRules;
  messages?: Record<string, Record<string, string>>;
}

export interface KeyedMacro {
  id?: string;
  key?: string;
  enabled?: boolean;
}

export interface Approval {
  id: string;
  digest: string;
  version: string;
  seen: { capabilities: string[]; author: string; items: number; scripts: boolean };
}

interface ActionLike {
  kind?: string;
  command?: string;
}
interface RuleLike {
  action?: ActionLike;
}
interface TimerLike {
  code?: boolean;
  command?: string;
}

const list = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);

export function itemCount(rules: PluginRules | undefined): number {
  const r = rules ?? {};
  return (['triggers', 'aliases', 'timers', 'macros', 'variables', 'panes'] as const).reduce((n, k) => n + list(r[k]).length, 0);
}

export interface RuleKinds {
  code: boolean;
  sends: boolean;
  writes: boolean;
}

export function ruleKinds(rules: PluginRules | undefined): RuleKinds {
  const r = rules ?? {};
  const acting = [...list<RuleLike>(r.triggers), ...list<RuleLike>(r.aliases), ...list<RuleLike>(r.macros)];
  const timers = list<TimerLike>(r.timers);
  const blank = (text: string | undefined) => (text ?? '').trim() === '';
  return {
    code: acting.some((x) => x.action?.kind === 'code') || timers.some((x) => x.code === true),
    sends:
      acting.some((x) => x.action?.kind === 'send' && !blank(x.action.command)) ||
      timers.some((x) => !x.code && !blank(x.command)),
    writes: list<RuleLike>(r.triggers).some((x) => ['route', 'highlight', 'gag'].includes(x.action?.kind ?? '')),
  };
}

export function hasScripts(plugin: PluginInfo): boolean {
  return Boolean(plugin.lua) || ruleKinds(plugin.rules).code;
}

const approvals = (world: Profile | null | undefined): Approval[] => list<Approval>(world?.approved_plugins);

export function isApproved(plugin: PluginInfo, world: Profile | null | undefined): boolean {
  return plugin.digest !== '' && approvals(world).some((a) => a.id === plugin.id && a.digest === plugin.digest);
}

// A user's plugin under the id of one that comes with the application never runs: the bundled one wins.
export function usesBundledId(plugin: PluginInfo, plugins: readonly PluginInfo[]): boolean {
  return !plugin.bundled && plugins.some((p) => p.bundled && p.id === plugin.id);
}

export function changedSinceApproval(plugin: PluginInfo, world: Profile | null | undefined): boolean {
  return !isApproved(plugin, world) && approvals(world).some((a) => a.id === plugin.id);
}

export interface Delta {
  gained: string[];
  lost: string[];
  scriptsGained: boolean;
  items: number;
  formerAuthor: string | null;
}

export function whatChanged(plugin: PluginInfo, world: Profile | null | undefined): Delta | null {
  const approval = approvals(world).find((a) => a.id === plugin.id);
  if (!approval) return null;
  const seen = approval.seen ?? { capabilities: [], author: '', items: 0, scripts: false };
  const now = plugin.capabilities ?? [];
  const before = seen.capabilities ?? [];
  const author = plugin.author ?? '';
  return {
    gained: now.filter((c) => !before.includes(c)),
    lost: before.filter((c) => !now.includes(c)),
    scriptsGained: hasScripts(plugin) && !seen.scripts,
    items: itemCount(plugin.rules) - (seen.items ?? 0),
    formerAuthor: (seen.author ?? '') !== author ? (seen.author ?? '') : null,
  };
}

export const capabilityText = (name: string) => t(`settings.cap.${name}`);

export function deltaText(delta: Delta, nowAuthor: string): string {
  const parts: string[] = [];
  if (delta.gained.length) parts.push(t('settings.deltaGained', { caps: delta.gained.map(capabilityText).join(', ') }));
  if (delta.scriptsGained) parts.push(t('settings.deltaScripts'));
  if (delta.formerAuthor)
    parts.push(t('settings.deltaAuthor', { was: delta.formerAuthor, now: nowAuthor || t('settings.deltaNobody') }));
  if (delta.items > 0) parts.push(tn('settings.deltaMore', delta.items));
  if (delta.items < 0) parts.push(tn('settings.deltaFewer', -delta.items));
  if (delta.lost.length) parts.push(t('settings.deltaLost', { caps: delta.lost.map(capabilityText).join(', ') }));
  if (!parts.length) parts.push(t('settings.deltaOther'));
  return parts.join(' ');
}

export function forThisGame(plugin: PluginInfo, world: Profile | null | undefined): boolean {
  return plugin.targets.length === 0 || (Boolean(world?.mud) && plugin.targets.includes(world!.mud));
}

// Every approval of the id goes; switching on adds one for what the plugin is now.
export function withApproval(world: Profile, plugin: PluginInfo, on: boolean): Approval[] {
  const kept = approvals(world).filter((a) => a.id !== plugin.id);
  if (!on) return kept;
  return [
    ...kept,
    {
      id: plugin.id,
      digest: plugin.digest,
      version: plugin.version ?? '',
      seen: {
        capabilities: [...(plugin.capabilities ?? [])],
        author: plugin.author ?? '',
        items: itemCount(plugin.rules),
        scripts: hasScripts(plugin),
      },
    },
  ];
}

// Two values are the same when their JSON is, with every object's members sorted by key.
export function canonical(value: unknown): string {
  return JSON.stringify(value, (_, v) =>
    v !== null && typeof v === 'object' && !Array.isArray(v)
      ? Object.fromEntries(Object.keys(v).sort().map((k) => [k, (v as Record<string, unknown>)[k]]))
      : v,
  );
}

export const canonicalEqual = (a: unknown, b: unknown) => canonical(a) === canonical(b);
