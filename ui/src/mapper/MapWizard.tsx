// The map set-up form: points the mapper at the game's GMCP room data, with live suggestions.
import { useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { t } from '../i18n/i18n';
import { Modal } from '../blocks/Modal';
import { useLentActions } from '../blocks/actionSlot';
import { defaultMapConfig } from '../blocks/defaults';
import type { MapConfig } from '../records/records';
import { useWorldEdit } from '../rules/useWorldEdit';
import { ErrorLine } from '../worlds/fields';
import { gmcpPathSuggestions } from './gmcp';
import { GmcpPathPicker, GmcpSuggestions, Resolved } from './GmcpPathPicker';
import { useGmcpState } from './useGmcpState';

export const wizardPollMs = 1000;

export interface WizardProps {
  sid: number;
  profileName: string;
  onClose: () => void;
  onSaved: () => void;
  embedded?: boolean;
}

// Exactly four slots, each with at least one option.
export function normaliseMapConfig(stored: MapConfig | null | undefined): MapConfig {
  const base = stored ?? defaultMapConfig();
  const fields = [0, 1, 2, 3].map((i) => {
    const options = base.fields?.[i]?.options ?? [];
    return { options: options.length ? options.map((o) => ({ ...o })) : [{ label: '', path: '' }] };
  });
  return { ...base, fields };
}

type RoomKey = 'id' | 'name' | 'exits' | 'environment' | 'desc' | 'area';

const roomRows: { key: RoomKey; label: string; hint?: string }[] = [
  { key: 'id', label: 'mapwiz.fieldId', hint: 'mapwiz.fieldIdHint' },
  { key: 'name', label: 'mapwiz.fieldName' },
  { key: 'exits', label: 'mapwiz.fieldExits' },
  { key: 'environment', label: 'mapwiz.fieldEnv', hint: 'mapwiz.fieldEnvHint' },
  { key: 'desc', label: 'mapwiz.fieldDesc', hint: 'mapwiz.fieldDescHint' },
  { key: 'area', label: 'mapwiz.fieldArea', hint: 'mapwiz.fieldAreaHint' },
];

// The frame both wizards share: a dialog of its own, or the body of a tab that holds it.
const firstField = 'input:not([type=hidden]):not(:disabled), select:not(:disabled), textarea:not(:disabled)';

export function WizardFrame(props: {
  name: string;
  title: string;
  embedded?: boolean;
  onClose: () => void;
  onSave: () => void;
  children: ReactNode;
}) {
  const actions = (
    <>
      <span className="spacer" />
      <button onClick={props.onClose}>{t('common.cancel')}</button>
      <button className="primary" onClick={props.onSave}>
        {t('common.save')}
      </button>
    </>
  );
  const lent = useLentActions(actions, Boolean(props.embedded));
  // A set-up that takes the place of the list it opened from takes the focus as a dialog would.
  const box = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    box.current?.querySelector<HTMLElement>(firstField)?.focus();
  }, []);
  if (props.embedded)
    return (
      <div className="wizard embedded" data-wizard={props.name} ref={box}>
        {props.children}
        {lent ?? <div className="modal-actions">{actions}</div>}
      </div>
    );
  return (
    <Modal name={props.name} title={props.title} onClose={props.onClose} actions={actions}>
      <div className="wizard" data-wizard={props.name}>
        {props.children}
      </div>
    </Modal>
  );
}

export function MapWizard({ sid, profileName, onClose, onSaved, embedded }: WizardProps) {
  const world = useWorldEdit(profileName);
  const [edited, setEdited] = useState<MapConfig | null>(null);
  const entries = useGmcpState(sid, true, wizardPollMs);
  const paths = useMemo(() => gmcpPathSuggestions(entries), [entries]);
  const config = edited ?? normaliseMapConfig(world.profile?.map);
  const change = (next: MapConfig) => setEdited(next);
  const setSlot = (slot: number, options: MapConfig['fields'][number]['options']) =>
    change({ ...config, fields: config.fields.map((f, i) => (i === slot ? { ...f, options } : f)) });

  const save = async () => {
    const profile = world.latest();
    if (!profile) return;
    if (config.id === '') {
      world.setError(t('mapwiz.errNoId'));
      return;
    }
    world.setError(null);
    if (await world.save({ ...profile, map: config })) {
      onSaved();
      onClose();
    }
  };

  return (
    <WizardFrame name="map-wizard" title={t('mapwiz.title', { name: profileName })} embedded={embedded}
      onClose={onClose} onSave={() => void save()}>
      <GmcpSuggestions paths={paths} />
      <p className="hint">
        {t('mapwiz.intro')}
        {entries.length === 0 && t('mapwiz.noGmcp')}
      </p>
      <ErrorLine text={world.error} />
      <div className="wizard-row">
        <label>
          {t('mapwiz.roomShape')} — <span className="hint">{t('mapwiz.shapeHint')}</span>
        </label>
        <select aria-label={t('mapwiz.roomShape')} value={config.shape || 'square'}
          onChange={(e) => change({ ...config, shape: e.target.value })}>
          <option value="square">{t('mapwiz.shapeSquare')}</option>
          <option value="circle">{t('mapwiz.shapeCircle')}</option>
          <option value="hex">{t('mapwiz.shapeHex')}</option>
        </select>
      </div>
      {roomRows.map((row) => (
        <div key={row.key} className="wizard-row" data-field={row.key}>
          <label>
            {t(row.label)}
            {row.hint && <span className="hint"> — {t(row.hint)}</span>}
          </label>
          <GmcpPathPicker label={t(row.label)} value={config[row.key]} paths={paths}
            onChange={(v) => change({ ...config, [row.key]: v })} />
          <Resolved path={config[row.key]} entries={entries} nothing={t('mapwiz.nothingNow')} />
        </div>
      ))}
      <h3>{t('mapwiz.extraReadouts')}</h3>
      <p className="hint">{t('mapwiz.extraHint')}</p>
      {config.fields.map((slot, i) => (
        <div key={i} className="wizard-slot" data-slot={i}>
          <span className="slot-mark">{i < 2 ? t('mapwiz.top') : t('mapwiz.bot')}</span>
          {slot.options.map((option, j) => (
            <div key={j} className="wizard-row">
              {j > 0 && <span className="slot-or">{t('mapwiz.or')}</span>}
              <input className="slot-header" placeholder={t('mapwiz.header')} value={option.label} spellCheck={false}
                onChange={(e) => setSlot(i, slot.options.map((o, k) => (k === j ? { ...o, label: e.target.value } : o)))} />
              <GmcpPathPicker value={option.path} paths={paths}
                onChange={(v) => setSlot(i, slot.options.map((o, k) => (k === j ? { ...o, path: v } : o)))} />
              <Resolved path={option.path} entries={entries} nothing={t('common.nothing')} />
              {slot.options.length > 1 && (
                <button className="icon-button" title={t('common.remove')}
                  onClick={() => setSlot(i, slot.options.filter((_, k) => k !== j))}>
                  ✕
                </button>
              )}
            </div>
          ))}
          <button className="link-button" onClick={() => setSlot(i, [...slot.options, { label: '', path: '' }])}>
            {t('mapwiz.addOr')}
          </button>
        </div>
      ))}
    </WizardFrame>
  );
}
