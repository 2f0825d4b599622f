// Where everything of one map level sits on the picture, worked out once per graph, and what lies under a
// point of it. The canvas drawing and the pointer both read this; neither walks the graph itself.
import { environmentFill } from './gmcp';
import type { MapGraph, MapRoom } from './useMapper';

export const cell = 28;
export const margin = 24;
// Half a room's width, and the radius of the circle and of the hexagon's corners.
export const half = 8;
// The area marker: a diamond with corners this far from its centre, which sits up and to the right.
export const markerRadius = 5;
export const markerOffset = 7;

export interface PlacedRoom {
  room: MapRoom;
  cx: number;
  cy: number;
  fill: string;
}

export interface PlacedMarker {
  room: MapRoom;
  x: number;
  y: number;
  areas: string[];
}

export interface Layout {
  width: number;
  height: number;
  rooms: PlacedRoom[];
  byId: Map<string, PlacedRoom>;
  // Exits as runs of four numbers, x1 y1 x2 y2: one array of thousands of lines is lighter than as many objects.
  walked: number[];
  inferred: number[];
  markers: PlacedMarker[];
  minX: number;
  minY: number;
  // Two rooms share a cell, or a room sits off the grid's whole numbers: rooms may overlap.
  crowded: boolean;
  // Room and marker indices by grid cell, for hit-testing without a walk over the whole level.
  cells: Map<number, { rooms: number[]; markers: number[] }>;
}

// One number per grid cell, exact for coordinates within a million of the origin either way.
const cellKey = (gx: number, gy: number) => (gx + 2 ** 20) * 2 ** 21 + (gy + 2 ** 20);

export function layoutLevel(graph: MapGraph, z: number, viewArea: string): Layout {
  const level = Object.values(graph.rooms).filter((r) => r.z === z);
  let minX = Infinity, maxX = -Infinity, minY = Infinity, maxY = -Infinity;
  for (const r of level) {
    if (r.x < minX) minX = r.x;
    if (r.x > maxX) maxX = r.x;
    if (r.y < minY) minY = r.y;
    if (r.y > maxY) maxY = r.y;
  }
  if (!level.length) minX = maxX = minY = maxY = 0;
  const cells: Layout['cells'] = new Map();
  const slot = (r: MapRoom) => {
    const key = cellKey(Math.round(r.x), Math.round(r.y));
    let entry = cells.get(key);
    if (!entry) cells.set(key, (entry = { rooms: [], markers: [] }));
    return entry;
  };
  const byId = new Map<string, PlacedRoom>();
  // Fills repeat across a level: hash each environment once.
  const fills = new Map<string, string>();
  const rooms = level.map((room, i) => {
    let fill = fills.get(room.environment);
    if (fill === undefined) fills.set(room.environment, (fill = environmentFill(room.environment)));
    const placed = { room, cx: (room.x - minX) * cell + margin, cy: (room.y - minY) * cell + margin, fill };
    byId.set(room.id, placed);
    slot(room).rooms.push(i);
    return placed;
  });
  const walked: number[] = [];
  const inferred: number[] = [];
  const targets = new Map<PlacedRoom, string[]>();
  for (const e of graph.edges) {
    const from = byId.get(e.from);
    if (!from) continue;
    if (e.toArea !== undefined && e.toArea !== viewArea) {
      const list = targets.get(from) ?? [];
      if (!list.includes(e.toArea)) list.push(e.toArea);
      targets.set(from, list);
    }
    const to = byId.get(e.to);
    if (to) (e.inferred ? inferred : walked).push(from.cx, from.cy, to.cx, to.cy);
  }
  let crowded = level.some((r) => !Number.isInteger(r.x) || !Number.isInteger(r.y));
  for (const entry of cells.values()) if (entry.rooms.length > 1) crowded = true;
  const markers: PlacedMarker[] = [];
  for (const [placed, areas] of targets) {
    slot(placed.room).markers.push(markers.length);
    markers.push({ room: placed.room, x: placed.cx + markerOffset, y: placed.cy - markerOffset, areas });
  }
  return {
    width: (maxX - minX) * cell + 2 * margin,
    height: (maxY - minY) * cell + 2 * margin,
    rooms, byId, walked, inferred, markers, minX, minY, crowded, cells,
  };
}

// The hexagon's corners lie on its circle at every 60 degrees from 0, so its top and bottom are flat.
export function hexCorners(cx: number, cy: number): [number, number][] {
  return [0, 60, 120, 180, 240, 300].map((deg) => [
    cx + half * Math.cos((deg * Math.PI) / 180),
    cy + half * Math.sin((deg * Math.PI) / 180),
  ]);
}

const hexHalfHeight = half * Math.sin(Math.PI / 3);

// Whether a point, relative to a room's centre, lies on the room as drawn (its outline included).
export function shapeContains(shape: string, dx: number, dy: number): boolean {
  const x = Math.abs(dx), y = Math.abs(dy);
  const reach = half + 0.5;
  if (shape === 'circle') return x * x + y * y <= reach * reach;
  if (shape === 'hex') {
    if (y > hexHalfHeight + 0.5) return false;
    // The slanted side runs from (half, 0) to (half / 2, hexHalfHeight).
    return x <= reach - (y * (half / 2)) / hexHalfHeight;
  }
  return x <= reach && y <= reach;
}

export type Hit = { kind: 'room'; room: MapRoom } | { kind: 'marker'; marker: PlacedMarker } | null;

// What is under a point of the picture: a marker before a room, as markers are drawn over rooms, and of
// rooms sharing a spot the one drawn last.
export function hitTest(layout: Layout, shape: string, px: number, py: number): Hit {
  const gx = Math.round((px - margin) / cell + layout.minX);
  const gy = Math.round((py - margin) / cell + layout.minY);
  let room = -1;
  let marker = -1;
  // Neighbouring cells too: a room off the grid's whole numbers can reach into them.
  for (let y = gy - 1; y <= gy + 1; y++)
    for (let x = gx - 1; x <= gx + 1; x++) {
      const entry = layout.cells.get(cellKey(x, y));
      if (!entry) continue;
      for (const i of entry.markers) {
        const m = layout.markers[i];
        if (i > marker && Math.abs(px - m.x) + Math.abs(py - m.y) <= markerRadius + 0.5) marker = i;
      }
      for (const i of entry.rooms) {
        const r = layout.rooms[i];
        if (i > room && shapeContains(shape, px - r.cx, py - r.cy)) room = i;
      }
    }
  if (marker >= 0) return { kind: 'marker', marker: layout.markers[marker] };
  if (room >= 0) return { kind: 'room', room: layout.rooms[room].room };
  return null;
}
