import { describe, expect, it } from 'vitest';
import { normaliseMapConfig } from './MapWizard';
import { startingVitals } from '../vitals/VitalsWizard';
import { defaultMapConfig } from '../blocks/defaults';

const slot = (...paths: string[]) => ({ options: paths.map((path) => ({ label: path.toUpperCase(), path })) });
const empty = { options: [{ label: '', path: '' }] };

describe('wizard starting points', () => {
  it.each([
    ['no stored config', null, [empty, empty, empty, empty]],
    ['two slots', { ...defaultMapConfig(), fields: [slot('a'), slot('b', 'c')] }, [slot('a'), slot('b', 'c'), empty, empty]],
    ['six slots', { ...defaultMapConfig(), fields: [1, 2, 3, 4, 5, 6].map((n) => slot(`p${n}`)) }, [1, 2, 3, 4].map((n) => slot(`p${n}`))],
    ['a slot without options', { ...defaultMapConfig(), fields: [{ options: [] }, slot('x')] }, [empty, slot('x'), empty, empty]],
  ])('the map wizard keeps exactly four slots: %s', (_, stored, fields) => {
    expect(normaliseMapConfig(stored).fields).toEqual(fields);
  });

  it('the vitals wizard starts from the world\'s list, or the eight defaults with no layout', () => {
    const own = { vitals: [{ id: 'a', label: 'A', value: 'x', max: '', color: '' }], layout: 'vertical' };
    expect(startingVitals(own)).toBe(own);
    const fresh = startingVitals({ vitals: [] });
    expect(fresh.vitals.map((v) => v.id)).toEqual(['name', 'health', 'mana', 'move', 'xp', 'tnl', 'target', 'target-hp']);
    expect(fresh).not.toHaveProperty('layout');
  });
});
