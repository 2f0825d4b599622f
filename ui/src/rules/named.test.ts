import { describe, expect, it } from 'vitest';
import { checkNames } from './named';
import { orphanRules } from '../panes/PanesDialog';
import type { Trigger } from './records';
import { newRule } from './records';

describe('saving named rows', () => {
  it.each([
    [['hp', ' hp'], { ok: false, duplicate: 'hp' }],
    [['Chat', '  Chat  '], { ok: false, duplicate: 'Chat' }],
    [['HP', 'hp'], { ok: true, names: ['HP', 'hp'] }],
    [['  ', 'target', ''], { ok: true, names: ['target'] }],
    [[], { ok: true, names: [] }],
  ] as [string[], { ok: boolean; duplicate?: string; names?: string[] }][])('%j gives %j', (names, expected) => {
    const result = checkNames(names.map((name, i) => ({ name, value: `v${i}` })));
    if (!expected.ok) return expect(result).toEqual(expected);
    expect(result.ok && result.rows.map((r) => r.name)).toEqual(expected.names);
  });

  it('keeps values and other keys as typed', () => {
    expect(checkNames([{ name: ' a ', value: '' }, { name: 'b', value: ' x ' }])).toEqual({
      ok: true,
      rows: [{ name: 'a', value: '' }, { name: 'b', value: ' x ' }],
    });
  });
});

describe('orphan warning', () => {
  const route = (name: string, pane: string): Trigger => ({ ...newRule('triggers'), name, action: { kind: 'route', pane, keep: false } });
  const triggers = [route('chat', 'Chat'), { ...newRule('triggers'), name: 'gag' }, route('none', ''), route('tells', 'Tells'), route('spaced', ' Chat')];
  it.each([
    [['Chat', 'Tells'], ['none', 'spaced']],
    [[' Chat ', 'Tells'], ['none', 'spaced']],
    [['chat'], ['chat', 'none', 'tells', 'spaced']],
    [[], ['chat', 'none', 'tells', 'spaced']],
  ])('panes %j leave %j pointing nowhere', (panes, names) => {
    expect(orphanRules(triggers, panes.map((name) => ({ name })))).toEqual(names);
  });
  it('no panes and no route triggers give no warning', () => expect(orphanRules([], [])).toEqual([]));
});
