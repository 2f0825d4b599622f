// Where each dockable panel lives, and how that is kept in local storage per layout key.
export const edges = ['left', 'right', 'top', 'bottom'] as const;
export type Edge = (typeof edges)[number];
export type Place = Edge | 'float' | 'hidden';

export interface Placement {
  p: Record<string, Place>;
  o: Record<string, Edge>;
}

const places: readonly string[] = [...edges, 'float', 'hidden'];
export const isEdge = (value: unknown): value is Edge => (edges as readonly unknown[]).includes(value);

export const layoutStoreKey = (key: string) => `brask.dock.layout.v6:${key}`;
export const placementStoreKey = (key: string) => `brask.dock.placement.v3:${key}`;
export const opacityStoreKey = (key: string) => `brask.dock.opacity.v2:${key}`;
// Per world, not per layout: a second tab of a world that has sent GMCP knows it from the start.
export const gmcpStoreKey = (worldKey: string) => `brask.dock.gmcp.v1:${worldKey}`;

export const isPluginPanel = (id: string) => id.startsWith('plugin:');

// The place of a panel the player has not placed.
export type DefaultPlace = (id: string) => Place;

// Plugin panels wait to be opened; the map and vitals too until the world has sent GMCP, as without it
// they have nothing to show; every other panel stands on the right.
export function defaultPlaces(sawGmcp: boolean): DefaultPlace {
  return (id) => (isPluginPanel(id) || (!sawGmcp && (id === 'map' || id === 'vitals')) ? 'hidden' : 'right');
}

export function placeOf(placement: Placement, id: string, defaults: DefaultPlace): Place {
  return placement.p[id] ?? defaults(id);
}

function readJson(storageKey: string): unknown {
  try {
    const text = localStorage.getItem(storageKey);
    return text === null ? null : JSON.parse(text);
  } catch {
    return null;
  }
}

function writeJson(storageKey: string, value: unknown): void {
  try {
    localStorage.setItem(storageKey, JSON.stringify(value));
  } catch {
    // A full or unavailable storage only loses the arrangement.
  }
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

export function parsePlacement(value: unknown): Placement {
  const placement: Placement = { p: {}, o: {} };
  if (!isRecord(value)) return placement;
  if (isRecord(value.p)) {
    for (const [id, place] of Object.entries(value.p)) if (places.includes(place as string)) placement.p[id] = place as Place;
  }
  if (isRecord(value.o)) for (const [id, edge] of Object.entries(value.o)) if (isEdge(edge)) placement.o[id] = edge;
  return placement;
}

export const loadPlacement = (key: string) => parsePlacement(readJson(placementStoreKey(key)));
export const storePlacement = (key: string, placement: Placement) => writeJson(placementStoreKey(key), placement);

export const minOpacity = 30;

export function parseOpacities(value: unknown): Record<string, number> {
  const out: Record<string, number> = {};
  if (!isRecord(value)) return out;
  for (const [id, pct] of Object.entries(value)) {
    if (typeof pct === 'number' && Number.isFinite(pct) && pct >= minOpacity && pct < 100) out[id] = Math.round(pct);
  }
  return out;
}

export const loadOpacities = (key: string) => parseOpacities(readJson(opacityStoreKey(key)));
export const storeOpacities = (key: string, map: Record<string, number>) => writeJson(opacityStoreKey(key), map);

// The opacity map with `pct` stored for the panel; 100 is the default and is not stored.
export function withOpacity(map: Record<string, number>, id: string, pct: number): Record<string, number> {
  const next = { ...map };
  const value = Math.min(100, Math.max(minOpacity, Math.round(pct)));
  if (value >= 100) delete next[id];
  else next[id] = value;
  return next;
}

export function readLayout(key: string): unknown {
  return readJson(layoutStoreKey(key));
}

export function storeLayout(key: string, layout: unknown): void {
  writeJson(layoutStoreKey(key), layout);
}

export const loadSawGmcp = (worldKey: string) => readJson(gmcpStoreKey(worldKey)) === true;
export const storeSawGmcp = (worldKey: string) => writeJson(gmcpStoreKey(worldKey), true);

// Every placement operation ends here. A panel leaving an edge remembers it as home.
export function moveTo(placement: Placement, id: string, to: Place, defaults: DefaultPlace): Placement {
  const current = placeOf(placement, id, defaults);
  const p = { ...placement.p };
  const o = { ...placement.o };
  if (to === 'float' || to === 'hidden') {
    if (isEdge(current)) o[id] = current;
    p[id] = to;
  } else {
    p[id] = to;
    delete o[id];
  }
  return { p, o };
}

// Back to the home edge, or the right when it has none; a panel that lands on its default place is kept
// as no entry at all.
export function restore(placement: Placement, id: string, defaults: DefaultPlace): Placement {
  const edge = placement.o[id] ?? 'right';
  const p = { ...placement.p };
  const o = { ...placement.o };
  delete o[id];
  if (edge === defaults(id)) delete p[id];
  else p[id] = edge;
  return { p, o };
}
