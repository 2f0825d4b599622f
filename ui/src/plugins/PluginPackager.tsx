// Turns items picked from the world and an optional script into a new plugin, with a preview of what its
// code will be able to do.
import { useEffect, useId, useRef, useState } from 'react';
import { errorMessage, invoke } from '../bridge/invoke';
import { t, tn } from '../i18n/i18n';
import { Toggle } from '../blocks/Toggle';
import { confirmAction } from '../blocks/native';
import { useWorldEdit } from '../rules/useWorldEdit';
import { actionSummary } from '../rules/summary';
import type { Action } from '../rules/records';
import type { Profile } from '../records/records';
import { ErrorLine, TextField } from '../worlds/fields';
import { capabilityText } from './approval';
import { LuaEditor } from '../lua/LuaEditor';
import { itemKinds, type ItemKind } from './kinds';

export interface PluginPackagerProps {
  profileName: string;
  onBack: () => void;
  onPacked: () => void;
}

const sections = itemKinds;
type Section = ItemKind;

interface Row {
  id?: string;
  name?: string;
  value?: string;
  code?: boolean;
  command?: string;
  action?: Action;
}

const rowsOf = (world: Profile | null, kind: Section): Row[] => (Array.isArray(world?.[kind]) ? (world![kind] as Row[]) : []);
// Variables are picked by name, everything else by id.
const keyOf = (kind: Section, row: Row) => String((kind === 'variables' ? row.name : row.id) ?? '');

function detail(kind: Section, row: Row): string {
  if (kind === 'timers') return row.code ? t('pack.runsCode') : (row.command ?? '').split('\n')[0] || t('pack.nothing');
  if (kind === 'variables') return row.value ?? '';
  if (kind === 'panes') return '';
  return row.action ? actionSummary(row.action) : '';
}

type Picks = Record<Section, Set<string>>;
const noPicks = (): Picks => ({ triggers: new Set(), aliases: new Set(), timers: new Set(), macros: new Set(), variables: new Set(), panes: new Set() });

export function pickedRules(world: Profile | null, picks: Picks): Record<Section, Row[]> {
  const out = {} as Record<Section, Row[]>;
  for (const { kind } of sections) out[kind] = rowsOf(world, kind).filter((row) => picks[kind].has(keyOf(kind, row)));
  return out;
}

// The script, then the code of the picked triggers, aliases and macros, then the picked code timers.
export function previewText(script: string, rules: Record<Section, Row[]>): string {
  const code = [...rules.triggers, ...rules.aliases, ...rules.macros].flatMap((r) =>
    r.action?.kind === 'code' && r.action.source.trim() !== '' ? [r.action.source] : [],
  );
  const timers = rules.timers.flatMap((r) => (r.code ? [r.command ?? ''] : []));
  return [script, ...code, ...timers].join('\n');
}

export function PluginPackager({ profileName, onBack, onPacked }: PluginPackagerProps) {
  const world = useWorldEdit(profileName);
  const scriptLabel = useId();
  const [picks, setPicks] = useState<Picks>(noPicks);
  const [name, setName] = useState('');
  const [author, setAuthor] = useState('');
  const [version, setVersion] = useState('');
  const [description, setDescription] = useState('');
  const [script, setScript] = useState('');
  const [caps, setCaps] = useState<string[]>([]);
  const [packing, setPacking] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [done, setDone] = useState<string | null>(null);
  const asked = useRef(0);

  const profile = world.profile;
  const rules = pickedRules(profile, picks);
  const preview = previewText(script, rules);
  const mud = profile?.mud ?? '';

  useEffect(() => {
    const mine = ++asked.current;
    invoke<string[]>('derive_capabilities', { lua: preview }).then(
      (found) => {
        if (mine === asked.current && Array.isArray(found)) setCaps(found);
      },
      () => {},
    );
  }, [preview]);

  if (!profile)
    return (
      <div className="plugin-packager">
        <button className="link-button back-button" onClick={onBack}>{t('settings.backToPlugins')}</button>
        <ErrorLine text={world.error} />
      </div>
    );

  const setPick = (kind: Section, keys: string[], on: boolean) => {
    setDone(null);
    setPicks((p) => {
      const next = new Set(p[kind]);
      for (const key of keys) (on ? next.add(key) : next.delete(key));
      return { ...p, [kind]: next };
    });
  };
  const count = sections.reduce((n, { kind }) => n + rules[kind].length, 0);

  const pack = async (replace: boolean) => {
    setError(null);
    setDone(null);
    if (name.trim() === '') {
      setError(t('pack.errNoName'));
      return;
    }
    if (count === 0 && script.trim() === '') {
      setError(t('pack.errNothing'));
      return;
    }
    if (replace && !(await confirmAction(t('pack.replaceConfirm', { name: name.trim() })))) return;
    setPacking(true);
    try {
      const manifest = await invoke<{ name: string; version: string }>('pack_plugin', {
        spec: { name, author, description, version, lua: script, mud, rules, replace },
      });
      setDone(t('pack.done', { name: manifest?.name ?? name, version: manifest?.version ?? version }));
      onPacked();
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setPacking(false);
    }
  };

  return (
    <div className="plugin-packager">
      <button className="link-button back-button" onClick={onBack}>{t('settings.backToPlugins')}</button>
      <p className="hint">{t('pack.intro')}</p>
      {mud && <p className="hint">{t('pack.forGameHint', { game: mud })}</p>}
      <ErrorLine text={error} />
      {sections.map(({ kind, label }) => {
        const rows = rowsOf(profile, kind);
        const keys = rows.map((r) => keyOf(kind, r));
        const all = rows.length > 0 && keys.every((k) => picks[kind].has(k));
        return (
          <section key={kind} className="settings-section" data-section={kind}>
            <h3>
              {t(label)} <span className="hint">{t('pack.picked', { n: rows.filter((r) => picks[kind].has(keyOf(kind, r))).length, of: rows.length })}</span>
              {rows.length > 0 && (
                <button className="heading-button" onClick={() => setPick(kind, keys, !all)}>
                  {all ? t('pack.none') : t('pack.all')}
                </button>
              )}
            </h3>
            {rows.length === 0 && <p className="hint">{t('pack.emptySection')}</p>}
            {rows.map((row, i) => (
              <div key={`${keyOf(kind, row)}:${i}`} className="plugin-row" data-pick={keyOf(kind, row)}>
                <Toggle on={picks[kind].has(keyOf(kind, row))} title={t('pack.include')}
                  onChange={(on) => setPick(kind, [keyOf(kind, row)], on)} />
                <span className="grow">
                  {row.name || t('pack.unnamed')} <span className="hint">{detail(kind, row)}</span>
                </span>
              </div>
            ))}
          </section>
        );
      })}
      <TextField label={t('pack.name')} value={name} placeholder={t('pack.namePlaceholder')} onChange={setName} />
      <TextField label={t('pack.author')} value={author} onChange={setAuthor} />
      <TextField label={<>{t('pack.version')} <span className="hint">{t('pack.versionHint')}</span></>} value={version}
        placeholder={t('pack.versionAuto')} onChange={setVersion} />
      <TextField label={t('pack.description')} value={description} onChange={setDescription} />
      <section className="settings-section">
        <h3 id={scriptLabel}>{t('pack.script')}</h3>
        <p className="hint">{t('pack.scriptHint')}</p>
        <LuaEditor value={script} labelledBy={scriptLabel} onChange={setScript} />
      </section>
      <section className="settings-section pack-summary">
        <h3>{t('pack.summary')}</h3>
        <p>
          {tn('pack.willCarry', count)} · {mud ? t('pack.forGame', { game: mud }) : t('pack.generic')}
        </p>
        <p>
          {t('pack.capsLabel')} {caps.length ? caps.map(capabilityText).join(', ') : t('settings.capsNone')}
        </p>
      </section>
      {done && <p className="hint pack-done">{done}</p>}
      <div className="plugin-actions">
        <button className="primary" disabled={packing} onClick={() => void pack(false)}>
          {packing ? t('pack.packing') : t('pack.create')}
        </button>
        <button disabled={packing} title={t('pack.replaceHint')} onClick={() => void pack(true)}>
          {t('pack.replace')}
        </button>
      </div>
    </div>
  );
}
