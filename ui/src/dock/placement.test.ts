import { describe, expect, test } from 'vitest';
import { moveTo, parseOpacities, parsePlacement, placeOf, restore, withOpacity, type Placement } from './placement';

const empty = (): Placement => ({ p: {}, o: {} });

describe('placement', () => {
  test('defaults: plugin panels hidden, every other panel on the right', () => {
    expect(placeOf(empty(), 'map')).toBe('right');
    expect(placeOf(empty(), 'pane:chat')).toBe('right');
    expect(placeOf(empty(), 'plugin:gmcp')).toBe('hidden');
  });

  test.each([
    ['hiding the map and bringing it back', [['hide', 'map']], 'map', 'right', {}],
    ['popping out of the left edge then restoring', [['left', 'map'], ['float', 'map']], 'map', 'left', { map: 'left' }],
    ['a plugin panel returned to the right keeps an entry', [['float', 'plugin:x']], 'plugin:x', 'right', { 'plugin:x': 'right' }],
    ['a floating panel closed, then restored, goes home', [['top', 'vitals'], ['float', 'vitals'], ['hide', 'vitals']], 'vitals', 'top', { vitals: 'top' }],
  ] as const)('%s', (_, steps, id, home, finalP) => {
    let placement = empty();
    for (const [op, target] of steps) placement = moveTo(placement, target, op === 'hide' ? 'hidden' : op);
    placement = restore(placement, id);
    expect(placeOf(placement, id)).toBe(home);
    expect(placement.p).toEqual(finalP);
    expect(placement.o).toEqual({});
  });

  test('moving to an edge forgets the home edge', () => {
    const floated = moveTo(moveTo(empty(), 'map', 'left'), 'map', 'float');
    expect(floated.o).toEqual({ map: 'left' });
    expect(moveTo(floated, 'map', 'bottom')).toEqual({ p: { map: 'bottom' }, o: {} });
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
