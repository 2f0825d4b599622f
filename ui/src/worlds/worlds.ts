// Pure pieces of the world views: reading the form's fields, the export file name, the catalogue search,
// the link rules and the fresh-read merge every save of a stored world goes through.
import { t } from '../i18n/i18n';
import type { CatalogEntry, Profile } from '../records/records';

export const worldFileFilter = [{ name: 'Brask world', extensions: ['json'] }];

// Runs of anything but ASCII letters, digits, blank, "_" and "-" become one "_".
export function exportFileName(name: string): string {
  const base = name.replace(/[^A-Za-z0-9 _-]+/g, '_').trim();
  return `${base || 'world'}.braskworld.json`;
}

// Decimal digits only, after trimming: "1e3", "0x10" and "12.5" are not ports even where Number() reads them.
export function readPort(text: string): number | null {
  const trimmed = text.trim();
  if (!/^[0-9]+$/.test(trimmed)) return null;
  const port = Number(trimmed);
  return port >= 1 && port <= 65535 ? port : null;
}

// The record to store: the world as it is stored now with only the caller's own fields laid over it, so what a
// running session saved meanwhile (variables, a switched-off rule, a retired timer) survives. A world gone from
// the store is saved from the page's copy.
export function mergeOwnFields<K extends keyof Profile>(
  stored: Profile | undefined,
  changed: Profile,
  fields: readonly K[],
): Profile {
  if (!stored) return changed;
  const merged: Profile = { ...stored };
  for (const field of fields) merged[field] = structuredClone(changed[field]);
  return merged;
}

// The worlds that share this world's non-empty link, itself excluded.
export function linkFamily(world: Profile, worlds: readonly Profile[]): Profile[] {
  if (!world.link) return [];
  return worlds.filter((w) => w.name !== world.name && w.link === world.link);
}

export const catalogRowCap = 200;

// Each game's name and host lower-cased once, so a keystroke only compares.
export interface CatalogIndex {
  entries: readonly CatalogEntry[];
  keys: readonly string[];
}

export function indexCatalog(entries: readonly CatalogEntry[]): CatalogIndex {
  // A line feed cannot be typed into the search field, so a match never spans name and host.
  return { entries, keys: entries.map((e) => `${e.name.toLowerCase()}\n${e.host.toLowerCase()}`) };
}

export function searchCatalog(index: CatalogIndex, text: string): CatalogEntry[] {
  const needle = text.trim().toLowerCase();
  if (!needle) return index.entries.slice();
  return index.entries.filter((_, i) => index.keys[i].includes(needle));
}

// Only plain web addresses become links; anything else (empty, "javascript:", a bare word) stays text.
export function webAddress(address: string | undefined): string | null {
  if (!address) return null;
  try {
    const url = new URL(address.trim());
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null;
  } catch {
    return null;
  }
}

// The store's refusal to save over a file that does not read as a world, in the page's language; any other
// failure as the back end gave it.
const unreadableTaken = /^(.+) is already there, but it cannot be read as a world \((.*)\)\. Repair or delete it first\.$/s;

export function worldErrorText(text: string): string {
  const found = unreadableTaken.exec(text);
  return found ? t('world.errUnreadableTaken', { file: found[1], reason: found[2] }) : text;
}
