import { describe, expect, it } from 'vitest';
import { activeAfterClose, cloneName, nextLayoutKey, type SessionTab } from './tabs';

const tab = (sid: number, layoutKey: string, name = 'W'): SessionTab => ({
  sid,
  target: { kind: 'profile', name },
  label: name,
  layoutKey,
  connected: true,
});

describe('SessionTab layout key', () => {
  it.each([
    ['first tab', [], 'W'],
    ['second tab', [tab(1, 'W')], 'W#2'],
    ['third beside both', [tab(1, 'W'), tab(2, 'W#2')], 'W#3'],
    ['W closed, W#2 open', [tab(2, 'W#2')], 'W'],
    ['W#2 closed', [tab(1, 'W'), tab(3, 'W#3')], 'W#2'],
    ['other worlds do not count', [tab(1, 'V', 'V'), tab(2, 'V#2', 'V')], 'W'],
  ])('%s', (_name, tabs, expected) => {
    expect(nextLayoutKey(tabs, 'W')).toBe(expected);
  });

  it('keys an address target by host and port', () => {
    const address: SessionTab = { sid: 1, target: { host: 'mud.example', port: 23 }, label: 'x', layoutKey: 'mud.example:23', connected: true };
    expect(nextLayoutKey([address], 'mud.example:23')).toBe('mud.example:23#2');
  });
});

describe('closing a tab', () => {
  const tabs = [tab(1, 'a'), tab(2, 'b'), tab(3, 'c')];
  it.each([
    ['the only tab', [tab(1, 'a')], 1, 1, null],
    ['the active middle tab', tabs, 2, 2, 3],
    ['the active last tab', tabs, 3, 3, 2],
    ['an inactive tab', tabs, 1, 3, 3],
  ])('%s', (_name, list, closed, active, expected) => {
    expect(activeAfterClose(list, closed, active)).toBe(expected);
  });
});

describe('clone names', () => {
  it.each([
    [[], 'Foo (2)'],
    [['Foo (2)'], 'Foo (3)'],
    [['Foo (2)', 'Foo (3)'], 'Foo (4)'],
  ])('with %j taken gives %s', (taken, expected) => {
    expect(cloneName('Foo', (n) => taken.includes(n), 'Foo (2)')).toBe(expected);
  });
});
