// One plugin's items in one world: per-item switches and edited copies, saved as the world's override,
// and the changes that no longer match anything the plugin has.
import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { errorMessage, invoke } from '../bridge/invoke';
import { t, tn } from '../i18n/i18n';
import { Toggle } from '../blocks/Toggle';
import type { RuleStore } from '../rules/RuleEditor';
import type { ListChange } from '../rules/useWorldEdit';
import { useWorldEdit } from '../rules/useWorldEdit';
import { actionSummary } from '../rules/summary';
import type { Action } from '../rules/records';
import type { PluginInfo } from './approval';
import { ErrorLine } from '../worlds/fields';
import {
  afterEditorStore, editableKinds, forgetIds, itemState, itemsForEditor, overrideFor, pluginItems, setItemState,
  withOverride, type EditableKind, type Item, type Override,
} from './overrides';
import { hasSession, refreshPlugins } from './refresh';
import { kindLabel } from './kinds';
import { ListEditor } from './ListEditor';

export interface PluginItemsProps {
  plugin: PluginInfo;
  sid: number | null;
  profileName: string;
  onBack: () => void;
  onChanged: () => void;
}

interface Orphan {
  plugin: string;
  id: string;
  kind: string;
}

export function itemDetail(kind: EditableKind, item: Item): string {
  if (kind === 'timers') return item.code ? t('pack.runsCode') : String(item.command ?? '').split('\n')[0];
  return item.action ? actionSummary(item.action as Action) : '';
}

// A row draws again only when its own item, edit or switch changes, so flipping one switch of a long plugin
// draws one row.
const ItemRow = memo(function ItemRow({ kind, item, edited, on, onToggle }: {
  kind: EditableKind; item: Item; edited: Item | undefined; on: boolean; onToggle: (id: string) => void;
}) {
  const shownItem = edited ?? item;
  return (
    <div className="plugin-row" data-item={item.id}>
      <Toggle on={on} title={String(shownItem.name ?? '')} onChange={() => onToggle(item.id)} />
      <span className="grow">
        {String(shownItem.name ?? '') || t('pack.unnamed')} <span className="hint">{itemDetail(kind, shownItem)}</span>
      </span>
      {edited && <span className="hint">{t('items.edited')}</span>}
    </div>
  );
});

export function PluginItems({ plugin, sid, profileName, onBack, onChanged }: PluginItemsProps) {
  const world = useWorldEdit(profileName);
  const [shown, setShown] = useState<Override | null>(null);
  const [orphans, setOrphans] = useState<Orphan[]>([]);
  const [editing, setEditing] = useState<EditableKind | null>(null);
  const stored = useMemo(() => overrideFor(world.profile, plugin.id), [world.profile, plugin.id]);
  const override = shown ?? stored;

  useEffect(() => {
    let live = true;
    invoke<Orphan[]>('plugin_orphans', { name: profileName }).then(
      (found) => live && setOrphans(Array.isArray(found) ? found : []),
      () => live && setOrphans([]),
    );
    return () => {
      live = false;
    };
  }, [profileName, world.profile]);
  const mine = orphans.filter((o) => o.plugin === plugin.id && o.id !== '');

  const save = async (next: Override): Promise<boolean> => {
    const before = shown;
    setShown(next);
    const base = world.latest();
    if (!base || !(await world.save({ ...base, plugin_overrides: withOverride(base, next) }))) {
      setShown(before);
      return false;
    }
    if (hasSession(sid)) {
      try {
        await refreshPlugins(sid);
      } catch (e) {
        world.setError(errorMessage(e));
      }
    }
    onChanged();
    return true;
  };

  const store = useMemo((): RuleStore<unknown> | null => {
    if (!editing) return null;
    const items: unknown[] = itemsForEditor(plugin, override, editing);
    return {
      items,
      error: world.error,
      setError: world.setError,
      fixedSet: true,
      persist: (change: ListChange<unknown>) => {
        const stored = (typeof change === 'function' ? change(items) : change) as unknown as Item[];
        return save(afterEditorStore(plugin, override, editing, stored));
      },
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [editing, plugin, override, world.error]);

  const editedById = useMemo(
    () => Object.fromEntries(editableKinds.map((kind) => [kind, new Map(override.edited[kind].map((e) => [e.id, e]))])) as Record<EditableKind, Map<string, Item>>,
    [override],
  );
  // Every switch at once, in the order itemState reads them, rather than a search of the plugin per row.
  const states = useMemo(() => {
    const on = new Map<string, boolean>();
    for (const kind of editableKinds) for (const item of pluginItems(plugin, kind)) if (!on.has(item.id)) on.set(item.id, item.enabled !== false);
    for (const id of override.disabled) on.set(id, false);
    for (const id of override.enabled) on.set(id, true);
    return on;
  }, [plugin, override]);
  // The rows keep one callback; it reads the override in force when the switch is flipped.
  const latest = useRef({ plugin, override, save });
  latest.current = { plugin, override, save };
  const toggle = useCallback((id: string) => {
    const { plugin, override, save } = latest.current;
    void save(setItemState(plugin, override, id, !itemState(plugin, override, id)));
  }, []);

  const variables = (plugin.rules?.variables ?? []) as { name?: string; value?: string }[];
  const panes = plugin.rules?.panes ?? [];
  return (
    <div className="plugin-items">
      <button className="link-button back-button" onClick={onBack}>
        {t('items.back')}
      </button>
      <p className="hint">{t('items.blurb', { name: plugin.name })}</p>
      <ErrorLine text={world.error} />
      {mine.length > 0 && (
        <div className="plugin-orphans">
          <p className="hint warn">{tn('items.orphans', mine.length)}</p>
          {mine.map((o) => (
            <p key={`${o.kind}:${o.id}`} className="hint">
              <code>{o.id}</code> {o.kind === 'switched' ? t('items.orphanSwitch') : t('items.orphanEdit')}
            </p>
          ))}
          <button onClick={() => void save(forgetIds(override, mine.map((o) => o.id)))}>{t('items.forget')}</button>
        </div>
      )}
      {editableKinds.map((kind) => {
        const items = pluginItems(plugin, kind);
        if (!items.length) return null;
        return (
          <section key={kind} className="settings-section" data-kind={kind}>
            <h3>
              {t(kindLabel(kind))}
              <button className="heading-button" onClick={() => setEditing(kind)}>
                {t('items.edit')}
              </button>
            </h3>
            {items.map((item) => (
              <ItemRow key={item.id} kind={kind} item={item} edited={editedById[kind].get(item.id)}
                on={states.get(item.id) ?? true} onToggle={toggle} />
            ))}
          </section>
        );
      })}
      {variables.length > 0 && (
        <section className="settings-section" data-kind="variables">
          <h3>{t(kindLabel('variables'))}</h3>
          {variables.map((v, i) => (
            <p key={i} className="hint">
              <code>{v.name}</code> {v.value}
            </p>
          ))}
        </section>
      )}
      {panes.length > 0 && (
        <section className="settings-section" data-kind="panes">
          <h3>{t(kindLabel('panes'))}</h3>
          {panes.map((p, i) => (
            <p key={i} className="hint">
              {p.name}
            </p>
          ))}
        </section>
      )}
      {editing && store && (
        <ListEditor kind={editing} sid={hasSession(sid) ? sid : 0} profileName={profileName} store={store}
          onClose={() => setEditing(null)} />
      )}
    </div>
  );
}
