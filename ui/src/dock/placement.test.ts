import { describe, expect, test } from 'vitest';
import { defaultPlaces, moveTo, parseOpacities, parsePlacement, placeOf, restore, withOpacity, type Placement } from './placement';

const empty = (): Placement => ({ p: {}, o: {} });
const spoke = defaultPlaces(true);
const silent = defaultPlaces(false);

describe('placement', () => {
  test.each([
    ['map', 'right', 'hidden'],
    ['vitals', 'right', 'hidden'],
    ['pane:chat', 'right', 'right'],
    ['plugin:gmcp', 'hidden', 'hidden'],
  ] as const)('%s stands by default at %s in a world that sent GMCP, at %s in one that never did', (id, afterGmcp, withoutGmcp) => {
    expect(placeOf(empty(), id, spoke)).toBe(afterGmcp);
    expect(placeOf(empty(), id, silent)).toBe(withoutGmcp);
  });

  test('a stored place wins over GMCP both ways', () => {
    const placed: Placement = { p: { map: 'left', vitals: 'hidden' }, o: { vitals: 'right' } };
    for (const defaults of [spoke, silent]) {
      expect(placeOf(placed, 'map', defaults)).toBe('left');
      expect(placeOf(placed, 'vitals', defaults)).toBe('hidden');
    }
  });

  test.each([
    ['hiding the map and bringing it back', spoke, [['hide', 'map']], 'map', 'right', {}],
    ['popping out of the left edge then restoring', spoke, [['left', 'map'], ['float', 'map']], 'map', 'left', { map: 'left' }],
    ['a plugin panel returned to the right keeps an entry', spoke, [['float', 'plugin:x']], 'plugin:x', 'right', { 'plugin:x': 'right' }],
    ['a floating panel closed, then restored, goes home', spoke, [['top', 'vitals'], ['float', 'vitals'], ['hide', 'vitals']], 'vitals', 'top', { vitals: 'top' }],
    // Before GMCP the right edge is no default of the map's: opened there, it stays there after.
    ['the map opened before GMCP keeps an entry', silent, [], 'map', 'right', { map: 'right' }],
    ['the vitals closed and opened again before GMCP keep an entry', silent, [['hide', 'vitals']], 'vitals', 'right', { vitals: 'right' }],
  ] as const)('%s', (_, defaults, steps, id, home, finalP) => {
    let placement = empty();
    for (const [op, target] of steps) placement = moveTo(placement, target, op === 'hide' ? 'hidden' : op, defaults);
    placement = restore(placement, id, defaults);
    expect(placeOf(placement, id, defaults)).toBe(home);
    expect(placeOf(placement, id, spoke)).toBe(home);
    expect(placement.p).toEqual(finalP);
    expect(placement.o).toEqual({});
  });

  test('moving to an edge forgets the home edge', () => {
    const floated = moveTo(moveTo(empty(), 'map', 'left', spoke), 'map', 'float', spoke);
    expect(floated.o).toEqual({ map: 'left' });
    expect(moveTo(floated, 'map', 'bottom', spoke)).toEqual({ p: { map: 'bottom' }, o: {} });
  });

  test('a panel hidden by default has no home edge to remember', () => {
    expect(moveTo(empty(), 'map', 'float', silent)).toEqual({ p: { map: 'float' }, o: {} });
    expect(moveTo(empty(), 'map', 'float', spoke)).toEqual({ p: { map: 'float' }, o: { map: 'right' } });
  });

  test('stored values that do not fit are dropped', () => {
    expect(parsePlacement({ p: { map: 'left', vitals: 'middle', x: 3 }, o: { map: 'float', vitals: 'top' } })).toEqual({
      p: { map: 'left' },
      o: { vitals: 'top' },
    });
    expect(parsePlacement('nonsense')).toEqual(empty());
    expect(parsePlacement(null)).toEqual(empty());
  });
});

describe('opacity', () => {
  test('stored from 30 to 99; 100 removes the entry', () => {
    expect(withOpacity({}, 'map', 10)).toEqual({ map: 30 });
    expect(withOpacity({ map: 50 }, 'map', 100)).toEqual({});
    expect(withOpacity({}, 'map', 75)).toEqual({ map: 75 });
    expect(parseOpacities({ map: 50, a: 100, b: 20, c: 'x' })).toEqual({ map: 50 });
  });
});
