// Reading values out of the game's GMCP data by dotted path, shared by the map, the vitals and the wizards.
import { moveDirection } from './directions';

export interface GmcpEntry {
  package: string;
  data: string;
  // Present when the poll named its packages: sent back so an unchanged store answers null.
  version?: string;
}

// The paths a panel reads, each once, in a stable order: what it asks `gmcp_state` for. The back end
// answers with the packages they resolve in (a path names a package or continues one with a dot).
export function gmcpPackages(paths: readonly string[]): string[] {
  return [...new Set(paths.filter((p) => p !== ''))].sort();
}

// Package names may themselves hold dots, so the entry is found by prefix, not by splitting.
export function resolveGmcpPath(entries: readonly GmcpEntry[], path: string): unknown {
  if (!path) return undefined;
  const entry = entries.find((e) => path === e.package || path.startsWith(e.package + '.'));
  if (!entry || entry.data.trim() === '') return undefined;
  let value: unknown;
  try {
    value = JSON.parse(entry.data);
  } catch {
    return undefined;
  }
  const rest = path.slice(entry.package.length + 1);
  if (!rest) return value;
  for (const key of rest.split('.')) {
    if (value === null || typeof value !== 'object' || Array.isArray(value)) return undefined;
    if (!Object.prototype.hasOwnProperty.call(value, key)) return undefined;
    value = (value as Record<string, unknown>)[key];
  }
  return value;
}

export function gmcpText(value: unknown): string {
  if (value === undefined || value === null) return '';
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  return JSON.stringify(value);
}

export function gmcpNumber(value: unknown): number | undefined {
  if (typeof value === 'number') return Number.isFinite(value) ? value : undefined;
  if (typeof value === 'string' && value.trim() !== '') {
    const n = Number(value);
    return Number.isFinite(n) ? n : undefined;
  }
  return undefined;
}

export function directionOf(word: string): string | undefined {
  return moveDirection(word) ?? undefined;
}

// A run of single-letter moves ("nsu") is how some games list exits.
function wordDirections(word: string): string[] {
  const dir = directionOf(word);
  if (dir) return [dir];
  return /^[nsewud]+$/i.test(word) ? [...word.toLowerCase()] : [];
}

export function parseExits(value: unknown): string[] {
  const found: string[] = [];
  const keysOf = (o: object) => Object.keys(o).flatMap((k) => directionOf(k) ?? []);
  if (Array.isArray(value)) {
    for (const el of value) {
      if (el !== null && typeof el === 'object' && !Array.isArray(el)) found.push(...keysOf(el));
      else found.push(...wordDirections(gmcpText(el)));
    }
  } else if (value !== null && typeof value === 'object') {
    found.push(...keysOf(value));
  } else if (typeof value === 'string') {
    for (const piece of value.split(/[\s,;|/]+/)) if (piece) found.push(...wordDirections(piece));
  }
  return [...new Set(found)];
}

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);

export function gmcpPathSuggestions(entries: readonly GmcpEntry[]): string[] {
  const paths: string[] = [];
  for (const { package: pkg, data } of entries) {
    let value: unknown = null;
    if (data.trim() !== '') {
      try {
        value = JSON.parse(data);
      } catch {
        continue;
      }
    }
    if (!isObject(value)) {
      paths.push(pkg);
      continue;
    }
    for (const [k, inner] of Object.entries(value)) {
      paths.push(`${pkg}.${k}`);
      if (isObject(inner)) for (const k2 of Object.keys(inner)) paths.push(`${pkg}.${k}.${k2}`);
    }
  }
  return paths;
}

// A stable colour per terrain name, so the same environment always looks the same.
export function environmentFill(environment: string): string {
  if (!environment) return '#3a3a3a';
  let h = 0;
  for (let i = 0; i < environment.length; i++) h = (h * 31 + environment.charCodeAt(i)) & 65535;
  return `hsl(${h % 360}, 45%, 38%)`;
}
