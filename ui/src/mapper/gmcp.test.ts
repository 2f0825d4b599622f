import { describe, expect, test } from 'vitest';
import { environmentFill, gmcpNumber, gmcpPathSuggestions, gmcpText, parseExits, resolveGmcpPath } from './gmcp';

const entries = [
  { package: 'Char', data: '{"Vitals":"shadowed"}' },
  { package: 'Char.Vitals', data: '{"hp":50,"maxhp":"200","deep":{"a":{"b":1}},"list":[1,2]}' },
  { package: 'Room.Info', data: '{"num":1234,"name":"Hall","exits":{"n":1}}' },
  { package: 'Blank', data: '  ' },
  { package: 'Broken', data: '{"hp":' },
  { package: 'Plain', data: '"hello"' },
];

describe('resolveGmcpPath', () => {
  test.each([
    ['empty path', '', undefined],
    ['the first package by prefix wins', 'Char.Vitals', 'shadowed'],
    ['an unknown package', 'Comm.Channel', undefined],
    ['a package that is only a text prefix', 'Room.Infos', undefined],
    ['blank data', 'Blank', undefined],
    ['data that is not JSON', 'Broken.hp', undefined],
    ['the whole package', 'Plain', 'hello'],
    ['a key', 'Room.Info.num', 1234],
    ['two levels down', 'Room.Info.exits.n', 1],
    ['a missing key', 'Room.Info.zone', undefined],
    ['into a text', 'Plain.x', undefined],
    ['an inherited name is no key', 'Room.Info.constructor', undefined],
  ])('%s', (_, path, want) => {
    expect(resolveGmcpPath(entries, path)).toEqual(want);
  });

  test('keys inside an array are not followed', () => {
    const list = [{ package: 'A', data: '{"l":[{"x":1}]}' }];
    expect(resolveGmcpPath(list, 'A.l.0')).toBeUndefined();
    expect(resolveGmcpPath(list, 'A.l')).toEqual([{ x: 1 }]);
  });
});

test.each([
  [undefined, ''], [null, ''], ['text', 'text'], [3, '3'], [2.5, '2.5'], [true, 'true'],
  [{ a: [1, 'b'] }, '{"a":[1,"b"]}'], [[1, 2], '[1,2]'],
])('gmcpText(%j) is %j', (value, want) => {
  expect(gmcpText(value)).toBe(want);
});

test.each([
  [5, 5], [-2.5, -2.5], [Infinity, undefined], [NaN, undefined], ['200', 200], [' 7 ', 7], ['1e2', 100],
  ['', undefined], ['  ', undefined], ['12abc', undefined], ['Infinity', undefined], [true, undefined], [null, undefined], [[3], undefined],
])('gmcpNumber(%j) is %j', (value, want) => {
  expect(gmcpNumber(value)).toBe(want);
});

test.each([
  ['an object keeps only direction keys', { north: 1, east: 2, portal: 3 }, ['n', 'e']],
  ['a text with mixed separators', 'n,se;u', ['n', 'se', 'u']],
  ['runs of letters', 'nsew', ['n', 's', 'e', 'w']],
  ['letters in any case, no repeats', 'NsU n', ['n', 's', 'u']],
  ['words and slashes and bars', 'North / SOUTHWEST|down', ['n', 'sw', 'd']],
  ['unknown words give nothing', 'portal gate', []],
  ['an array of words and objects', ['up', { west: 1, door: 2 }, 'x', 'ne'], ['u', 'w', 'ne']],
  ['a number gives nothing', 4, []],
  ['nothing gives nothing', undefined, []],
])('parseExits: %s', (_, value, want) => {
  expect(parseExits(value)).toEqual(want);
});

test('suggestions reach two levels below a package and never name a package of an object', () => {
  expect(gmcpPathSuggestions(entries)).toEqual([
    'Char.Vitals',
    'Char.Vitals.hp', 'Char.Vitals.maxhp', 'Char.Vitals.deep', 'Char.Vitals.deep.a', 'Char.Vitals.list',
    'Room.Info.num', 'Room.Info.name', 'Room.Info.exits', 'Room.Info.exits.n',
    'Blank',
    'Plain',
  ]);
  expect(gmcpPathSuggestions([{ package: 'Char.Vitals', data: '{"hp":1,"maxhp":2}' }])).toEqual(['Char.Vitals.hp', 'Char.Vitals.maxhp']);
});

test.each([
  ['', '#3a3a3a'],
  // h = 'a' = 97
  ['a', 'hsl(97, 45%, 38%)'],
  // (97*31 + 98) & 65535 = 3105
  ['ab', 'hsl(225, 45%, 38%)'],
  // long names wrap at 16 bits before the hue is taken
  ['forest', `hsl(${[...'forest'].reduce((h, c) => (h * 31 + c.charCodeAt(0)) & 65535, 0) % 360}, 45%, 38%)`],
])('environment %j is filled %s', (env, want) => {
  expect(environmentFill(env)).toBe(want);
});
