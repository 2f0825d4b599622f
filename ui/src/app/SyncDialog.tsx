// Copies chosen parts of one linked world into another. Lists are replaced whole; the source is never written.
import '../worlds/worlds.css';
import { useState } from 'react';
import { errorMessage } from '../bridge/invoke';
import { t } from '../i18n/i18n';
import { Modal } from '../blocks/Modal';
import type { Profile } from '../records/records';
import { ErrorLine, SelectField, SwitchRow } from '../worlds/fields';
import { saveWorldKeys, storedWorld } from '../worlds/store';

export interface SyncDialogProps {
  target: Profile;
  family: Profile[];
  busyWorlds: string[];
  onClose: () => void;
  onSaved: () => void;
}

export const syncParts = [
  { id: 'rules', label: 'sync.partRules', hint: 'sync.partRulesHint', fields: ['triggers', 'aliases', 'timers'] },
  { id: 'panes', label: 'sync.partPanes', hint: 'sync.partPanesHint', fields: ['panes'] },
  { id: 'plugins', label: 'sync.partPlugins', hint: 'sync.partPluginsHint', fields: ['map', 'vitals', 'disabled_plugins'] },
  { id: 'input', label: 'sync.partInput', hint: 'sync.partInputHint', fields: ['input'] },
  { id: 'look', label: 'sync.partLook', hint: 'sync.partLookHint', fields: ['palette', 'theme'] },
] as const satisfies readonly { id: string; label: string; hint: string; fields: readonly (keyof Profile)[] }[];

type PartId = (typeof syncParts)[number]['id'];

export function SyncDialog({ target, family, busyWorlds, onClose, onSaved }: SyncDialogProps) {
  const [source, setSource] = useState(family[0]?.name ?? '');
  const [ticked, setTicked] = useState<Set<PartId>>(() => new Set(['rules', 'panes', 'plugins', 'input']));
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const open = [target.name, source].filter((name, i, all) => name && busyWorlds.includes(name) && all.indexOf(name) === i);

  const apply = async () => {
    const from = family.find((w) => w.name === source);
    if (!from) return setError(t('sync.errNoSource'));
    const parts = syncParts.filter((part) => ticked.has(part.id));
    if (!parts.length) return setError(t('sync.errNothing'));
    setError(null);
    setBusy(true);
    try {
      const sourceNow = (await storedWorld(from.name)) ?? from;
      const fields = parts.flatMap((part) => part.fields);
      // Only the ticked parts change, over the target as it is stored now.
      await saveWorldKeys({ ...sourceNow, name: target.name, host: target.host, port: target.port }, fields);
      onSaved();
      onClose();
    } catch (failure) {
      setError(errorMessage(failure));
      setBusy(false);
    }
  };

  return (
    <Modal
      name="sync"
      title={t('sync.title', { name: target.name })}
      onClose={busy ? undefined : onClose}
      actions={
        <>
          <span className="spacer" />
          <button disabled={busy} onClick={onClose}>{t('common.cancel')}</button>
          <button className="primary" disabled={busy || open.length > 0 || !source} onClick={() => void apply()}>
            {t('sync.apply')}
          </button>
        </>
      }
    >
      <ErrorLine text={error} />
      <ErrorLine text={open.length ? t('sync.errOpen', { names: open.join(', ') }) : null} />
      <SelectField label={t('sync.from')} value={source} onChange={setSource}
        options={family.map((w) => ({ value: w.name, label: w.name }))} />
      <p className="hint">{t('sync.blurb', { name: target.name })}</p>
      {syncParts.map((part) => (
        <SwitchRow
          key={part.id}
          label={t(part.label)}
          hint={t(part.hint)}
          // The switch's tooltip and name still carry the hint, which says what the part holds.
          name={`${t(part.label)} — ${t(part.hint)}`}
          on={ticked.has(part.id)}
          onChange={(on) =>
            setTicked((current) => {
              const next = new Set(current);
              if (on) next.add(part.id);
              else next.delete(part.id);
              return next;
            })
          }
        />
      ))}
      <p className="hint">{t('sync.loginNote')}</p>
    </Modal>
  );
}
