import { describe, expect, test } from 'vitest';
import { hexCorners, hitTest, layoutLevel, shapeContains } from './mapLayout';
import type { MapGraph, MapRoom } from './useMapper';

const room = (id: string, x: number, y: number, z = 0): MapRoom => ({ id, name: '', environment: '', desc: '', area: 'A', x, y, z });

// An L of three rooms from (-1, 2), one above, two rooms sharing a spot, and exits out of the area.
const graph: MapGraph = {
  rooms: {
    a: room('a', -1, 2), b: room('b', 0, 2), c: room('c', 0, 4), up: room('up', -1, 2, 1),
    d1: room('d1', 3, 2), d2: room('d2', 3, 2),
  },
  edges: [
    { from: 'a', to: 'b', dir: 'e' },
    { from: 'b', to: 'a', dir: 'w', inferred: true },
    { from: 'a', to: 'up', dir: 'u' },
    { from: 'c', to: 'x', dir: 's', toArea: 'Town' },
    { from: 'c', to: 'y', dir: 'd', toArea: 'Town' },
    { from: 'c', to: 'z', dir: 'w', toArea: '' },
    { from: 'b', to: 'w', dir: 'n', toArea: 'A' },
    { from: 'up', to: 'v', dir: 'n', toArea: 'Sky' },
  ],
};

describe('layoutLevel', () => {
  test('places the level from its least corner, with exits only inside it and markers only to other areas', () => {
    const layout = layoutLevel(graph, 0, 'A');
    expect([layout.width, layout.height]).toEqual([4 * 28 + 48, 2 * 28 + 48]);
    expect(['a', 'b', 'c'].map((id) => [layout.byId.get(id)!.cx, layout.byId.get(id)!.cy])).toEqual([[24, 24], [52, 24], [52, 80]]);
    expect(layout.byId.has('up')).toBe(false);
    expect(layout.walked).toEqual([24, 24, 52, 24]);
    expect(layout.inferred).toEqual([52, 24, 24, 24]);
    // each area once, in the order first met; the view's own area and other levels' exits mark nothing
    expect(layout.markers.map((m) => [m.room.id, m.x, m.y, m.areas])).toEqual([['c', 59, 73, ['Town', '']]]);
    expect(layout.crowded).toBe(true);
    expect(layoutLevel({ ...graph, rooms: { a: graph.rooms.a, b: graph.rooms.b } }, 0, 'A').crowded).toBe(false);
  });

  test('an empty level is the bare margin', () => {
    const layout = layoutLevel({ rooms: {}, edges: [] }, 0, '');
    expect([layout.width, layout.height, layout.rooms.length]).toEqual([48, 48, 0]);
  });
});

describe('room shapes', () => {
  test('the hexagon has its corners 8 from the centre every 60 degrees, flat on top', () => {
    expect(hexCorners(24, 24).map(([x, y]) => [x.toFixed(2), y.toFixed(2)])).toEqual([
      ['32.00', '24.00'], ['28.00', '30.93'], ['20.00', '30.93'], ['16.00', '24.00'], ['20.00', '17.07'], ['28.00', '17.07'],
    ]);
  });

  test.each([
    ['square', 8, 8, true], ['square', 8.6, 0, false], ['square', -8, -8, true],
    ['circle', 0, 8.4, true], ['circle', 6.2, 6.2, false], ['circle', -5.6, 5.6, true],
    ['hex', 8.4, 0, true], ['hex', 0, 7.3, true], ['hex', 0, -7.6, false], ['hex', 6, -5, false], ['hex', -4, 6.9, true],
    ['', 8, 8, true],
  ])('%s holds (%d, %d): %s', (shape, dx, dy, want) => {
    expect(shapeContains(shape, dx, dy)).toBe(want);
  });
});

describe('hitTest', () => {
  const layout = layoutLevel(graph, 0, 'A');
  test.each([
    ['a room at its centre', 24, 24, 'room a'],
    ['a room at its corner', 31, 31, 'room a'],
    ['between rooms', 38, 24, null],
    ['the marker over its room', 59, 73, 'marker c'],
    ['the room beside its marker', 46, 86, 'room c'],
    ['of two rooms on one spot, the one drawn last', 136, 24, 'room d2'],
    ['outside the picture', -100, -100, null],
  ])('%s', (_, x, y, want) => {
    const hit = hitTest(layout, 'square', x, y);
    expect(hit === null ? null : hit.kind === 'room' ? `room ${hit.room.id}` : `marker ${hit.marker.room.id}`).toBe(want);
  });

  test('follows the shape: a circle leaves its corners free', () => {
    expect(hitTest(layout, 'square', 30.5, 30.5)).not.toBeNull();
    expect(hitTest(layout, 'circle', 30.5, 30.5)).toBeNull();
  });
});
