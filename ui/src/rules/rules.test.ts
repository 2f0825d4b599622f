import { describe, expect, it } from 'vitest';
import en from '../locales/en.json';
import { joinPattern, pasteLines, seedPattern, splitPattern, withMultiline } from './pattern';
import { actionSummary, durationParts, partsSeconds } from './summary';
import { freshAction, newRule, newRuleId } from './records';
import { changedKeys, sameJson } from './useWorldEdit';
import { groupRows, ungrouped } from './RuleList';
import { defaultWorld } from '../blocks/defaults';

describe('pattern lines', () => {
  it.each([
    ['a\\nb', ['a', 'b']],
    ['\\d+ gold', ['\\d+ gold']],
    ['a\\\\nb', ['a\\\\nb']],
    ['end\\', ['end\\']],
    ['', ['']],
    ['a\\n', ['a', '']],
  ])('splits %j only at backslash-n', (pattern, lines) => {
    expect(splitPattern(pattern)).toEqual(lines);
    expect(joinPattern(lines)).toBe(pattern);
  });

  it('a paste of several lines replaces the line it lands on, blank lines kept, ten at most', () => {
    expect(pasteLines(['one', 'two'], 1, 'x\r\ny\rz')).toEqual(['one', 'x', 'y', 'z']);
    expect(pasteLines(['only'], 0, 'a\n\nb')).toEqual(['a', '', 'b']);
    expect(pasteLines(['a'], 0, Array.from({ length: 12 }, (_, i) => `l${i}`).join('\n'))).toHaveLength(10);
    expect(pasteLines(['a'], 0, 'one line')).toBeNull();
  });

  it('seeds a literal pattern from selected output', () => {
    expect(seedPattern('You eat.\nYou drink.')).toEqual({ pattern: 'You eat\\.\\nYou drink\\.', multiline: true });
    expect(seedPattern('a (b) [c] $5 ^ | * + ? {x} \\')).toEqual({ pattern: 'a \\(b\\) \\[c\\] \\$5 \\^ \\| \\* \\+ \\? \\{x\\} \\\\', multiline: false });
    expect(seedPattern(' \n\t\n')).toBeNull();
    const twelve = Array.from({ length: 12 }, (_, i) => `line ${i}`).join('\n');
    expect(splitPattern(seedPattern(twelve)!.pattern)).toHaveLength(10);
  });

  it('switching multiline on gives a one-line pattern an empty second line', () => {
    expect(withMultiline('abc')).toBe('abc\\n');
    expect(withMultiline('a\\nb')).toBe('a\\nb');
  });
});

describe('durations', () => {
  it.each([
    [90, { hours: 0, minutes: 1, seconds: 30 }],
    [3725.5, { hours: 1, minutes: 2, seconds: 5.5 }],
    [-4, { hours: 0, minutes: 0, seconds: 0 }],
    [0.1 + 0.2, { hours: 0, minutes: 0, seconds: 0.3 }],
  ])('%d seconds show as %j', (seconds, parts) => expect(durationParts(seconds)).toEqual(parts));

  it.each([
    [['0', '0', '90'], 0, 90],
    [['1', '', 'x'], 0, 3600],
    [['0', '0', '0.2'], 0.5, 0.5],
  ] as const)('inputs %j (min %d) give %d seconds', ([h, m, s], min, seconds) => expect(partsSeconds(h, m, s, min)).toBe(seconds));
});

describe('action summary', () => {
  it.each([
    [{ kind: 'gag' }, 'Gag'],
    [{ kind: 'highlight', color: 3 }, 'Highlight yellow'],
    [{ kind: 'highlight', color: 196 }, 'Highlight 196'],
    [{ kind: 'code', source: 'x' }, 'Run code'],
    [{ kind: 'route', pane: 'Chat', keep: true }, 'Copy to Chat'],
    [{ kind: 'route', pane: '', keep: false }, 'To ?'],
    [{ kind: 'send', command: 'eat\ndrink' }, 'Send: eat\ndrink'],
    [{ kind: 'send', command: '' }, 'Send'],
  ] as const)('%j reads %j', (action, text) => expect(actionSummary(action)).toBe(text));
});

describe('new records', () => {
  it('a new rule has the defaults of its kind', () => {
    const trigger = newRule('triggers');
    expect(trigger).toMatchObject({
      name: 'New rule', group: '', pattern: '', enabled: true, case_sensitive: false, match_type: 'regex', priority: 100,
      stop: false, delay_min: 0, delay_max: 0, multiline: false, prompt_only: false, action: { kind: 'gag' },
    });
    expect(newRule('aliases').action).toEqual({ kind: 'send', command: '' });
    expect(newRuleId(36 ** 3, 0.5)).toBe('r1000i');
    expect(newRuleId(1, 0.123456789)).toMatch(/^r1[0-9a-z]{4}$/);
  });

  it('a chosen action starts afresh', () => {
    expect(freshAction('route', [{ name: 'Chat' }])).toEqual({ kind: 'route', pane: 'Chat', keep: false });
    expect(freshAction('route', [])).toEqual({ kind: 'route', pane: '', keep: false });
    expect(freshAction('highlight', [])).toEqual({ kind: 'highlight', color: 3 });
    expect(freshAction('send', [])).toEqual({ kind: 'send', command: '' });
  });

  it('a save carries only the keys that changed', () => {
    const loaded = { ...defaultWorld(), name: 'W', triggers: [] };
    expect(changedKeys(loaded, { ...loaded, triggers: [{ id: 'a' }] })).toEqual({ triggers: [{ id: 'a' }] });
    expect(changedKeys(loaded, { ...loaded })).toEqual({});
  });

  it.each([
    [[{ a: 1 }], [{ a: 1 }], true],
    [[{ a: 1 }, { b: 2 }], [{ a: 1 }, { b: 3 }], false],
    [[{ a: 1, b: 2 }], [{ b: 2, a: 1 }], false],
    [[1, 2], [1, 2, 3], false],
    [[[1], [2]], [[1], [2]], true],
    [[undefined], [null], true],
    ['x', 'x', true],
    [{ a: [1] }, { a: [2] }, false],
  ])('%j and %j have the same JSON text: %s', (a, b, same) => {
    expect(sameJson(a, b)).toBe(same);
    expect(JSON.stringify(a) === JSON.stringify(b)).toBe(same);
  });
});

describe('groups', () => {
  it('sorts groups with the locale and puts blank groups under Ungrouped', () => {
    const row = (group: string, index: number) => ({ id: `${index}`, name: `n${index}`, group, enabled: true, detail: 'Gag', index });
    const groups = groupRows([row('zeta', 0), row(' ', 1), row('Äpfel', 2), row('alpha', 3), row('zeta', 4)], 'de');
    expect(groups.map((g) => g.name)).toEqual(['alpha', 'Äpfel', ungrouped, 'zeta']);
    expect(groups[3].rows.map((r) => r.index)).toEqual([0, 4]);
  });
});

describe('locale keys', () => {
  it('every key the rule, timer, macro, Lua, variables and panes views look up exists in en.json', () => {
    const sources = import.meta.glob<string>(
      ['./*.ts', './*.tsx', '../timers/*.ts*', '../macros/*.ts*', '../lua/*.ts*', '../vars/*.ts*', '../panes/*.ts*', '!**/*.test.*'],
      { query: '?raw', import: 'default', eager: true },
    );
    const keys = new Set<string>();
    for (const text of Object.values(sources)) {
      for (const m of text.matchAll(/\bt\(\s*'([a-zA-Z]+\.[a-zA-Z0-9.]+)'/g)) keys.add(m[1]);
      for (const m of text.matchAll(/'((?:rule|toolbar|common|timers|home|macros|vars|panes)\.[a-zA-Z0-9]+)'/g)) keys.add(m[1]);
    }
    expect(keys.size).toBeGreaterThan(100);
    // A count's key (tn) is held by its plural forms.
    expect([...keys].filter((k) => !Object.hasOwn(en, k) && !Object.hasOwn(en, `${k}.other`))).toEqual([]);
  });
});
