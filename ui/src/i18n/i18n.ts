/// <reference types="vite/client" />
// The page's translation runtime: every view looks its texts up here by dotted key.
import en from '../locales/en.json';

export type Messages = Record<string, string>;
export type Values = Record<string, string | number>;

const registry = new Map<string, Messages>();
let current = 'en';

registry.set('en', { ...(en as Messages) });
// English is the master and is registered first; every other locale file is a further language.
for (const [path, mod] of Object.entries(
  import.meta.glob<{ default: Messages }>('../locales/*.json', { eager: true }),
)) {
  const code = path.replace(/^.*\//, '').replace(/\.json$/, '');
  if (code !== 'en') registry.set(code, { ...mod.default });
}

export function fill(text: string, values?: Values): string {
  if (!values) return text;
  let out = text;
  for (const [name, value] of Object.entries(values)) {
    out = out.split(`{{${name}}}`).join(String(value));
  }
  return out;
}

export function t(key: string, values?: Values): string {
  const table = registry.get(current);
  let text = table && Object.hasOwn(table, key) ? table[key] : undefined;
  if (text === undefined) {
    const master = registry.get('en')!;
    text = Object.hasOwn(master, key) ? master[key] : key;
  }
  return fill(text, values);
}

// One set of plural rules per language, made when first asked for: making one loads the language's rules.
const pluralRules = new Map<string, Intl.PluralRules>();
function pluralForm(code: string, n: number): Intl.LDMLPluralRule {
  let rules = pluralRules.get(code);
  if (!rules) {
    try {
      rules = new Intl.PluralRules(code);
    } catch {
      // A plugin's language code the engine does not know.
      rules = new Intl.PluralRules('en');
    }
    pluralRules.set(code, rules);
  }
  return rules.select(n);
}

// A count written into a sentence, in the form its language gives that number: the key followed by the
// number's plural form ("world.importTimers.one", ".other", and ".few" or ".many" where a language has
// them), else the key's ".other"; the current table first, then English. The count fills {{n}}.
export function tn(key: string, n: number, values?: Values): string {
  const filled = { n, ...values };
  for (const code of [current, 'en']) {
    const table = registry.get(code);
    if (!table) continue;
    for (const form of [pluralForm(code, n), 'other']) {
      const found = `${key}.${form}`;
      if (Object.hasOwn(table, found)) return fill(table[found], filled);
    }
  }
  return t(key, filled);
}

export function setLocale(code: string): void {
  if (registry.has(code)) current = code;
}

export function currentLocale(): string {
  return current;
}

export function pickLocale(language: string, systemLanguage: string = navigator.language ?? ''): string {
  if (language !== '' && registry.has(language)) return language;
  const system = systemLanguage.slice(0, 2).toLowerCase();
  if (system !== '' && registry.has(system)) return system;
  return 'en';
}

export interface LocaleChoice {
  code: string;
  name: string;
}

export function listLocales(): LocaleChoice[] {
  const list = [...registry.entries()].map(([code, table]) => ({
    code,
    name: Object.hasOwn(table, '_name') ? table._name : code,
  }));
  return list.sort((a, b) => a.name.localeCompare(b.name));
}

export function mergeMessages(code: string, entries: Messages): void {
  registry.set(code, { ...(registry.get(code) ?? {}), ...entries });
}

// Plugin texts live under "plugin.<id>.<key>" in each locale's table.
export function mergePluginMessages(pluginId: string, messages: Record<string, Messages>): void {
  for (const [code, entries] of Object.entries(messages)) {
    const prefixed: Messages = {};
    for (const [key, text] of Object.entries(entries)) prefixed[`plugin.${pluginId}.${key}`] = text;
    mergeMessages(code, prefixed);
  }
}
