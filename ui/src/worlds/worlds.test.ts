import { describe, expect, test } from 'vitest';
import { defaultWorld } from '../blocks/defaults';
import { exportFileName, indexCatalog, linkFamily, mergeOwnFields, readPort, searchCatalog, webAddress, worldErrorText } from './worlds';
import { setLocale } from '../i18n/i18n';
import { readSetting } from '../app/SettingsDialog';
import { encodingKey } from '../app/WorldEditor';

const world = (name: string, extra: Partial<ReturnType<typeof defaultWorld>> = {}) => ({ ...defaultWorld(), name, host: 'h', ...extra });

describe('exportFileName', () => {
  test.each([
    ['My World: 2/3', 'My World_ 2_3.braskworld.json'],
    ['???', '_.braskworld.json'],
    ['   ', 'world.braskworld.json'],
    ['', 'world.braskworld.json'],
    ['Élan', '_lan.braskworld.json'],
    ['a..b', 'a_b.braskworld.json'],
    ['  keep_this-one  ', 'keep_this-one.braskworld.json'],
  ])('%j becomes %j', (name, file) => {
    expect(exportFileName(name)).toBe(file);
  });
});

describe('readPort', () => {
  test.each([
    ['23', 23], [' 23 ', 23], ['1', 1], ['65535', 65535], ['0', null], ['65536', null], ['12.5', null],
    ['', null], ['  ', null], ['1e3', null], ['0x10', null], ['-5', null], ['+5', null], ['4 000', null],
  ])('%j reads as %j', (text, port) => {
    expect(readPort(text)).toBe(port);
  });
});

describe('readSetting', () => {
  test.each([
    ['', 100, 100], ['0', 100, 100], ['abc', 300, 300], ['250', 100, 250], ['-3', 100, -3], ['2.5', 14, 2.5],
  ])('%j with default %j gives %j', (text, fallback, value) => {
    expect(readSetting(text, fallback)).toBe(value);
  });
});

describe('mergeOwnFields', () => {
  test('changes only the named fields of the stored world', () => {
    const stored = world('Cave', { variables: [{ name: 'hp', value: '9' }], host: 'stored.example', port: 23 });
    const page = world('Cave', { variables: [], host: 'page.example', port: 4000, theme: 'light' });
    const merged = mergeOwnFields(stored, page, ['host', 'theme']);
    expect(merged).toEqual({ ...stored, host: 'page.example', theme: 'light' });
    expect(merged.variables).toEqual([{ name: 'hp', value: '9' }]);
  });

  test('copies lists rather than sharing them, and uses the page copy for a world that is gone', () => {
    const page = world('Cave', { triggers: [{ id: 'a' }] });
    const merged = mergeOwnFields(world('Cave'), page, ['triggers']);
    expect(merged.triggers).toEqual(page.triggers);
    expect(merged.triggers).not.toBe(page.triggers);
    expect(mergeOwnFields(undefined, page, ['triggers'])).toBe(page);
  });
});

describe('linkFamily', () => {
  const worlds = [world('A', { link: 'x' }), world('B', { link: 'x' }), world('C', { link: 'y' }), world('D')];
  test.each([
    ['A', ['B']], ['B', ['A']], ['C', []], ['D', []],
  ])('%s shares its link with %j', (name, family) => {
    expect(linkFamily(worlds.find((w) => w.name === name)!, worlds).map((w) => w.name)).toEqual(family);
  });
});

describe('catalogue', () => {
  const games = [
    { id: '1', name: 'Dark Castle', host: 'castle.example', port: 23 },
    { id: '2', name: 'Sunlit', host: 'DARK.example', port: 23 },
    { id: '3', name: 'Other', host: 'o.example', port: 23 },
  ];
  test.each([
    ['dark', ['1', '2']], ['  DARK ', ['1', '2']], ['   ', ['1', '2', '3']], ['nothing', []],
  ])('search %j matches %j', (text, ids) => {
    expect(searchCatalog(indexCatalog(games), text).map((g) => g.id)).toEqual(ids);
  });

  test.each([
    ['', null], [undefined, null], ['javascript:alert(1)', null], ['www.example.com', null], ['ftp://x.example/', null],
    ['https://example.com/mud', 'https://example.com/mud'], ['http://example.com', 'http://example.com/'],
  ])('%j links to %j', (address, href) => {
    expect(webAddress(address)).toBe(href);
  });

  test('encoding labels map to their text keys', () => {
    expect(encodingKey('gb18030')).toBe('encoding.GB18030');
    expect(encodingKey('windows-1252')).toBe('encoding.windows-1252');
  });
});

describe('worldErrorText', () => {
  const refusal = 'Aard.json is already there, but it cannot be read as a world (trailing comma at line 5 column 1). Repair or delete it first.';
  test('the refusal of an unreadable file reads in the page language; other failures pass as given', () => {
    expect(worldErrorText(refusal)).toBe(refusal);
    expect(worldErrorText('A profile needs a host.')).toBe('A profile needs a host.');
    setLocale('de');
    try {
      expect(worldErrorText(refusal)).toBe(
        'Aard.json ist schon da, lässt sich aber nicht als Welt lesen (trailing comma at line 5 column 1). Repariere oder lösche die Datei zuerst.',
      );
    } finally {
      setLocale('en');
    }
  });
});
