import { afterEach, describe, expect, it } from 'vitest';
import en from '../locales/en.json';
import de from '../locales/de.json';
import es from '../locales/es.json';
import nl from '../locales/nl.json';
import { listLocales, mergeMessages, mergePluginMessages, pickLocale, setLocale, t, tn } from './i18n';

afterEach(() => setLocale('en'));

const placeholders = (text: string) => [...text.matchAll(/\{\{[^}]*\}\}/g)].map((m) => m[0]).sort();

describe('translation lookup', () => {
  it('takes the current table, then English, then the key itself', () => {
    setLocale('de');
    expect(t('tabs.home')).toBe((de as Record<string, string>)['tabs.home']);
    expect(t('tabs.home')).not.toBe('Home');
    expect(t('find.next')).toBe('Next (Enter)');
    expect(t('no.such.key')).toBe('no.such.key');
  });

  it('uses an empty entry as it is', () => {
    mergeMessages('xx-empty', { 'tabs.home': '' });
    setLocale('xx-empty');
    expect(t('tabs.home')).toBe('');
  });

  it.each([
    ['tabs.closeConfirm', { name: 'Riverbend' }, 'Close Riverbend? It is still connected.'],
    ['find.count', { n: 3 }, '3 of {{of}}'],
    ['find.count', { n: 0, of: 0 }, '0 of 0'],
    ['tabs.home', { name: 'unused' }, 'Home'],
    // Text put in by one value is searched for the values after it.
    ['find.count', { n: '{{of}}', of: 7 }, '7 of 7'],
  ])('fills %s from %j', (key, values, expected) => {
    expect(t(key, values)).toBe(expected);
  });

  it('leaves the locale alone for a code without a table', () => {
    setLocale('nl');
    setLocale('zz');
    expect(t('tabs.home')).toBe((nl as Record<string, string>)['tabs.home']);
  });
});

describe('counts in sentences', () => {
  it.each([
    ['en', 'world.importTimers', 1, '1 timer'],
    ['en', 'world.importTimers', 0, '0 timers'],
    ['en', 'world.importTimers', 2, '2 timers'],
    ['en', 'home.gameCount', 1.5, '1.5 games'],
    ['de', 'world.importAliases', 1, '1 Alias'],
    ['de', 'world.importAliases', 3, '3 Aliase'],
    ['es', 'world.importTimers', 1, '1 temporizador'],
    ['es', 'world.importTimers', 0, '0 temporizadores'],
    ['nl', 'home.gameCount', 1, '1 spel'],
    ['nl', 'home.gameCount', 38, '38 spellen'],
    ['en', 'settings.pluginCarries', 1, 'brings 1 item'],
    ['en', 'settings.pluginCarries', 4, 'brings 4 items'],
    ['de', 'settings.pluginCarries', 1, 'bringt 1 Element mit'],
    ['de', 'settings.pluginCarries', 4, 'bringt 4 Elemente mit'],
    ['es', 'settings.pluginCarries', 1, 'trae 1 elemento'],
    ['nl', 'settings.pluginCarries', 4, 'brengt 4 onderdelen mee'],
    ['en', 'pack.willCarry', 1, 'Carries 1 item'],
    ['en', 'pack.willCarry', 0, 'Carries 0 items'],
    ['en', 'items.orphans', 1, '1 of your changes no longer matches anything this plugin has.'],
    ['en', 'items.orphans', 2, '2 of your changes no longer match anything this plugin has.'],
    ['en', 'output.makeTrigger', 1, 'Create a trigger from 1 line'],
    ['en', 'output.makeTrigger', 3, 'Create a trigger from 3 lines'],
    // Texts only English carries: another language takes English's form of the number.
    ['de', 'output.makeTrigger', 1, 'Create a trigger from 1 line'],
    ['nl', 'pack.willCarry', 2, 'Carries 2 items'],
  ])('%s %s of %d reads %j', (code, key, n, expected) => {
    setLocale(code);
    expect(tn(key, n)).toBe(expected);
  });

  it("takes a language's own forms, then its other form, then English's", () => {
    // Polish has a "few" form: 2 to 4, and 22 to 24.
    mergeMessages('pl', { 'x.files.one': '{{n}} plik', 'x.files.few': '{{n}} pliki', 'x.files.other': '{{n}} plików' });
    setLocale('pl');
    expect([1, 3, 5, 22].map((n) => tn('x.files', n))).toEqual(['1 plik', '3 pliki', '5 plików', '22 pliki']);
    mergeMessages('pl', { 'x.only.other': '{{n}} razy' });
    expect(tn('x.only', 1)).toBe('1 razy');
    mergeMessages('en', { 'x.english.one': '{{n}} thing', 'x.english.other': '{{n}} things' });
    expect(tn('x.english', 1)).toBe('1 thing');
    expect(tn('x.none', 4)).toBe('x.none');
  });

  it('fills the sentence with its other values beside the count', () => {
    mergeMessages('en', { 'x.in.one': '{{n}} room in {{area}}', 'x.in.other': '{{n}} rooms in {{area}}' });
    expect(tn('x.in', 1, { area: 'Midgaard' })).toBe('1 room in Midgaard');
    expect(tn('net.gaveUp', 1, { name: 'Midgaard' })).toBe('Could not reconnect to Midgaard after 1 attempt.');
    expect(tn('net.gaveUp', 10, { name: 'Midgaard' })).toBe('Could not reconnect to Midgaard after 10 attempts.');
  });
});

describe('locale choice', () => {
  it.each([
    ['de', 'en-US', 'de'],
    ['fr', 'nl-BE', 'nl'],
    ['fr', 'pt-BR', 'en'],
    ['', 'DE-at', 'de'],
    ['', 'es', 'es'],
    ['', '', 'en'],
  ])('language %j with system %j gives %s', (language, system, expected) => {
    expect(pickLocale(language, system)).toBe(expected);
  });
});

describe('plugin texts', () => {
  it('add a language of their own that falls back to English', () => {
    mergePluginMessages('weather', { fr: { title: 'Météo' }, en: { title: 'Weather' } });
    expect(listLocales()).toContainEqual({ code: 'fr', name: 'fr' });
    setLocale('fr');
    expect(t('plugin.weather.title')).toBe('Météo');
    expect(t('tabs.home')).toBe('Home');
    setLocale('de');
    expect(t('plugin.weather.title')).toBe('Weather');
  });

  it('overlay earlier entries of the same key', () => {
    mergeMessages('en', { 'plugin.x.a': 'one', 'plugin.x.b': 'two' });
    mergeMessages('en', { 'plugin.x.a': 'three' });
    expect([t('plugin.x.a'), t('plugin.x.b')]).toEqual(['three', 'two']);
  });

  it('list languages by their own names', () => {
    const names = listLocales().map((l) => l.name);
    expect(names).toEqual(expect.arrayContaining(['Deutsch', 'English', 'Español', 'Nederlands']));
    expect(names).toEqual([...names].sort((a, b) => a.localeCompare(b)));
  });
});

describe('locale tables', () => {
  const english = en as Record<string, string>;
  const keys = Object.keys(english).filter((k) => !k.startsWith('_'));
  const others = { de, es, nl } as Record<string, Record<string, string>>;
  const untranslated = /^(drift|find|net|output|pack|pedit|wire|encoding|macros|items|vars|plugins)\./;

  it('English holds every key', () => {
    expect(keys).toHaveLength(705);
    for (const key of ['toolbar.diag', 'rule.capGlobals', 'output.makeTrigger.other', 'encoding.Shift_JIS']) {
      expect(english[key]).toBeTruthy();
    }
  });

  it.each(Object.keys(others))('%s holds the same 466 English keys with the same placeholders', (code) => {
    const table = others[code];
    const own = Object.keys(table).filter((k) => !k.startsWith('_'));
    expect(own).toHaveLength(466);
    expect(new Set(own)).toEqual(new Set(Object.keys(others.de).filter((k) => !k.startsWith('_'))));
    for (const key of own) {
      expect(english, key).toHaveProperty([key]);
      expect(placeholders(table[key]), `${code} ${key}`).toEqual(placeholders(english[key]));
      // The one net. key the four tables carry: it ends a connection, so every player must read it.
      if (key !== 'net.tlsOnly') expect(key).not.toMatch(untranslated);
    }
    expect(own).not.toContain('map.walkOff');
    expect(own).not.toContain('toolbar.vars');
    expect(own).toContain('tabs.dupTitle');
    expect(own).toContain('palette.brightWhite');
    expect(own).toContain('profile.errCredsBoth');
    for (const key of ['map.importing.other', 'app.restart.unresponsive', 'app.restart.crashed', 'app.restart.memory', 'app.panelsClosed', 'settings.pluginShadowed', 'rule.errNoPattern', 'dock.announce.closed', 'vitals.label.health', 'map.roomCount'])
      expect(own).toContain(key);
  });
});
