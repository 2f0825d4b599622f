// Changes one installed plugin of the user's: details, its rule copies, its Lua and its panel. Nothing is
// written before Save, and Save waits until every file of the plugin has been read.
import { useEffect, useMemo, useState } from 'react';
import { errorMessage, invoke } from '../bridge/invoke';
import { t } from '../i18n/i18n';
import { Modal } from '../blocks/Modal';
import { Toggle } from '../blocks/Toggle';
import type { RuleStore } from '../rules/RuleEditor';
import { LuaEditor } from '../lua/LuaEditor';
import type { ListChange } from '../rules/useWorldEdit';
import { useWorldEdit } from '../rules/useWorldEdit';
import type { Profile } from '../records/records';
import { ErrorLine, TextField } from '../worlds/fields';
import { canonicalEqual, type PluginInfo, type PluginRules } from './approval';
import { ListEditor } from './ListEditor';
import { readPanelFiles } from './panelFiles';
import { PanelEditor, type PanelTexts } from './PanelEditor';
import { itemKinds } from './kinds';

export interface PluginEditorProps {
  plugin: PluginInfo;
  sid: number | null;
  profileName: string;
  onClose: () => void;
  onSaved: () => void;
}

type ListKind = 'triggers' | 'aliases' | 'timers' | 'macros';
type Tab = 'details' | ListKind | 'variables' | 'panes' | 'script' | 'panel';


interface Keyed {
  id: string;
  [key: string]: unknown;
}

const itemsOf = (rules: PluginRules, kind: keyof PluginRules): Keyed[] =>
  Array.isArray(rules[kind]) ? (rules[kind] as Keyed[]) : [];

// The plugin's items of a kind that the world holds in another form under the same id.
export function pullable(rules: PluginRules, world: Profile | null, kind: ListKind): Keyed[] {
  const own = Array.isArray(world?.[kind]) ? (world![kind] as Keyed[]) : [];
  return itemsOf(rules, kind).flatMap((item) => {
    const theirs = own.find((w) => w.id === item.id);
    return theirs && !canonicalEqual(theirs, item) ? [theirs] : [];
  });
}

export function PluginEditor({ plugin, sid, profileName, onClose, onSaved }: PluginEditorProps) {
  const world = useWorldEdit(profileName);
  const [tab, setTab] = useState<Tab>('details');
  const [name, setName] = useState(plugin.name);
  const [author, setAuthor] = useState(plugin.author ?? '');
  const [description, setDescription] = useState(plugin.description ?? '');
  const [version, setVersion] = useState(plugin.version ?? '');
  const [rules, setRules] = useState<PluginRules>(() => structuredClone(plugin.rules ?? {}));
  const [generic, setGeneric] = useState(false);
  const [lua, setLua] = useState('');
  const [panel, setPanel] = useState<PanelTexts>({ title: plugin.panel?.title ?? '', html: '', css: '', js: '' });
  const [pending, setPending] = useState(() => (plugin.lua ? 1 : 0) + (plugin.panel ? 1 : 0));
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [editing, setEditing] = useState<ListKind | null>(null);

  useEffect(() => {
    let live = true;
    if (plugin.lua)
      invoke<string>('plugin_file', { id: plugin.id, rel: plugin.lua }).then(
        (text) => {
          if (!live) return;
          setLua(String(text ?? ''));
          setPending((n) => n - 1);
        },
        (e) => live && setError(errorMessage(e)),
      );
    if (plugin.panel)
      readPanelFiles(plugin.id, plugin.panel).then(
        (files) => {
          if (!live) return;
          setPanel((p) => ({ ...p, ...files }));
          setPending((n) => n - 1);
        },
        (e) => live && setError(t('plugins.loadFailed', { why: errorMessage(e) })),
      );
    return () => {
      live = false;
    };
  }, [plugin]);

  const setList = (kind: keyof PluginRules, items: unknown[]) => setRules((r) => ({ ...r, [kind]: items }));

  const store = useMemo((): RuleStore<unknown> | null => {
    if (!editing) return null;
    const items: unknown[] = itemsOf(rules, editing);
    return {
      items,
      error: null,
      setError,
      persist: async (change: ListChange<unknown>) => {
        setList(editing, typeof change === 'function' ? change(items) : change);
        return true;
      },
    };
  }, [editing, rules]);

  const save = async () => {
    if (pending > 0) {
      setError(t('pedit.errNotLoaded'));
      return;
    }
    if (name.trim() === '') {
      setError(t('pedit.errNoName'));
      return;
    }
    setError(null);
    setSaving(true);
    try {
      await invoke('save_plugin', { id: plugin.id, spec: { name, author, description, version, lua, panel, rules, generic } });
      onSaved();
      onClose();
    } catch (e) {
      setError(errorMessage(e));
      setSaving(false);
    }
  };

  const count = (kind: keyof PluginRules) => itemsOf(rules, kind).length;
  const tabButton = (id: Tab, label: string) => (
    <button key={id} className={tab === id ? 'modal-tab active' : 'modal-tab'} aria-pressed={tab === id} onClick={() => setTab(id)}>
      {label}
    </button>
  );

  return (
    <Modal
      name="plugin-editor"
      title={t('pedit.title', { name: plugin.name })}
      onClose={saving ? undefined : onClose}
      tabs={
        <>
          {tabButton('details', t('pedit.tabDetails'))}
          {itemKinds.map(({ kind, label }) => tabButton(kind, count(kind) > 0 ? `${t(label)} ${count(kind)}` : t(label)))}
          {tabButton('script', t('pedit.tabScript'))}
          {tabButton('panel', t('pedit.tabPanel'))}
        </>
      }
      actions={
        <>
          <span className="spacer" />
          <button disabled={saving} onClick={onClose}>{t('common.cancel')}</button>
          {/* Left pressable while files are pending, so the refusal says why. */}
          <button className="primary" disabled={saving} onClick={() => void save()}>
            {saving ? t('pedit.saving') : t('common.save')}
          </button>
        </>
      }
    >
      <ErrorLine text={error} />
      {tab === 'details' && (
        <div className="plugin-details">
          <p className="hint warn">{t('pedit.reapprove')}</p>
          <TextField label={t('pack.name')} value={name} onChange={setName} />
          <TextField label={t('pack.author')} value={author} onChange={setAuthor} />
          <TextField label={<>{t('pack.version')} <span className="hint">{t('pack.versionHint')}</span></>} value={version}
            placeholder={t('pack.versionAuto')} onChange={setVersion} />
          <TextField label={t('pack.description')} value={description} onChange={setDescription} />
          {plugin.targets.length > 0 && (
            <div className="switch-row">
              <Toggle on={generic} onChange={setGeneric} title={t('pedit.makeGeneric', { game: plugin.targets.join(', ') })} />
              <div>
                <span className="switch-label">{t('pedit.makeGeneric', { game: plugin.targets.join(', ') })}</span>
                <div className="hint">{t('pedit.genericHint')}</div>
              </div>
            </div>
          )}
          <p className="hint">{t('pedit.idFixed', { id: plugin.id })}</p>
        </div>
      )}
      {(tab === 'triggers' || tab === 'aliases' || tab === 'timers' || tab === 'macros') && (
        <RuleListTab kind={tab} rules={rules} world={world.profile} onEdit={() => setEditing(tab)}
          onPull={(pulled) => setList(tab, itemsOf(rules, tab).map((item) => pulled.find((p) => p.id === item.id) ?? item))} />
      )}
      {tab === 'variables' && (
        <div className="plugin-vars">
          <p className="hint">{t('pedit.varsBlurb')}</p>
          {count('variables') === 0 && <p className="hint">{t('pedit.emptyList')}</p>}
          {itemsOf(rules, 'variables').map((v, i, all) => (
            <div key={i} className="wizard-row">
              <input placeholder={t('vars.namePlaceholder')} value={String(v.name ?? '')} spellCheck={false}
                onChange={(e) => setList('variables', all.map((x, j) => (j === i ? { ...x, name: e.target.value } : x)))} />
              <input placeholder={t('vars.valuePlaceholder')} value={String(v.value ?? '')} spellCheck={false}
                onChange={(e) => setList('variables', all.map((x, j) => (j === i ? { ...x, value: e.target.value } : x)))} />
              <button className="icon-button" title={t('common.remove')} onClick={() => setList('variables', all.filter((_, j) => j !== i))}>✕</button>
            </div>
          ))}
        </div>
      )}
      {tab === 'panes' && (
        <div className="plugin-panes">
          <p className="hint">{t('pedit.panesBlurb')}</p>
          {count('panes') === 0 && <p className="hint">{t('pedit.emptyList')}</p>}
          {itemsOf(rules, 'panes').map((p, i, all) => (
            <div key={i} className="wizard-row">
              <input placeholder={t('common.name')} value={String(p.name ?? '')} spellCheck={false}
                onChange={(e) => setList('panes', all.map((x, j) => (j === i ? { ...x, name: e.target.value } : x)))} />
              <Toggle on={p.timestamps === true} title={t('panes.timestamps')}
                onChange={(on) => setList('panes', all.map((x, j) => (j === i ? { ...x, timestamps: on } : x)))} />
              {t('panes.timestamps')}
              <button className="icon-button" title={t('common.remove')} onClick={() => setList('panes', all.filter((_, j) => j !== i))}>✕</button>
            </div>
          ))}
        </div>
      )}
      {tab === 'script' && (
        <div className="plugin-script">
          <p className="hint">{t('pedit.scriptBlurb')}</p>
          <LuaEditor value={lua} onChange={setLua} minHeight="320px" />
        </div>
      )}
      {tab === 'panel' && <PanelEditor value={panel} onChange={setPanel} />}
      {editing && store && (
        <ListEditor kind={editing} sid={sid ?? 0} profileName={profileName} store={store} panes={itemsOf(rules, 'panes') as never}
          onClose={() => setEditing(null)} />
      )}
    </Modal>
  );
}

function RuleListTab(props: {
  kind: ListKind;
  rules: PluginRules;
  world: Profile | null;
  onEdit: () => void;
  onPull: (pulled: Keyed[]) => void;
}) {
  const n = itemsOf(props.rules, props.kind).length;
  const pulled = pullable(props.rules, props.world, props.kind);
  return (
    <div className="plugin-list-tab" data-kind={props.kind}>
      <p className="hint">{t('pedit.listBlurb', { n })}</p>
      <button onClick={props.onEdit}>{t('pedit.editThese')}</button>
      {n === 0 && <p className="hint">{t('pedit.emptyList')}</p>}
      {pulled.length > 0 && (
        <button title={t('pedit.pullHint')} onClick={() => props.onPull(pulled)}>
          {t('pedit.pull', { n: pulled.length })}
        </button>
      )}
    </div>
  );
}
