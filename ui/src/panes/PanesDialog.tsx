// The output panes of a world. Panes live only in the world file: after a save the session view reloads the
// world list and docks one panel per pane. Rows carry a key of the page's own, since stored ids may repeat.
import { memo, useCallback, useEffect, useMemo, useState } from 'react';
import { Toggle } from '../blocks/Toggle';
import { t } from '../i18n/i18n';
import { readNumber } from '../rules/fields';
import { useWorldEdit, worldGone } from '../rules/useWorldEdit';
import { SaveDialog } from '../rules/dialogs';
import { changeRow, checkNames, keyed, type Keyed } from '../rules/named';
import type { Trigger } from '../rules/records';

export interface PaneRecord {
  id: string;
  name: string;
  timestamps: boolean;
  scrollback: number;
}

export interface PanesDialogProps {
  profileName: string;
  onClose: () => void;
  onSaved: () => void;
}

// Triggers that route to a pane the rows no longer name; a route to no pane counts too.
export function orphanRules(triggers: readonly Trigger[], panes: readonly { name: string }[]): string[] {
  const names = new Set(panes.map((p) => p.name.trim()).filter((n) => n !== ''));
  return triggers.filter((r) => r.action?.kind === 'route' && !names.has(r.action.pane)).map((r) => r.name);
}

export function newPane(): PaneRecord {
  return { id: crypto.randomUUID(), name: '', timestamps: false, scrollback: 0 };
}

// A row draws again only when its own pane changes, so a keystroke costs one row, not the whole list.
const PaneRow = memo(function PaneRow({ rowKey, value, onChange, onRemove }: {
  rowKey: number; value: PaneRecord; onChange: (key: number, changed: Partial<PaneRecord>) => void; onRemove: (key: number) => void;
}) {
  return (
    <div className="pane-row">
      <input
        className="pane-name"
        placeholder={t('panes.namePlaceholder')}
        aria-label={t('panes.nameLabel')}
        value={value.name}
        onChange={(e) => onChange(rowKey, { name: e.target.value })}
      />
      <Toggle on={value.timestamps} title={t('panes.timestamps')} onChange={(on) => onChange(rowKey, { timestamps: on })} />
      <span className="switch-label">{t('panes.timestamps')}</span>
      <label className="pane-lines-label">
        {t('panes.scrollback')}{' '}
        <input
          className="pane-lines"
          type="number"
          min={0}
          max={200000}
          step={500}
          value={value.scrollback}
          onChange={(e) => onChange(rowKey, { scrollback: readNumber(e.target.value) })}
        />
      </label>
      <button
        title={t('common.remove')}
        aria-label={t('common.remove')}
        onClick={() => onRemove(rowKey)}
      >
        ✕
      </button>
    </div>
  );
});

export function PanesDialog({ profileName, onClose, onSaved }: PanesDialogProps) {
  const edit = useWorldEdit(profileName);
  const { profile } = edit;
  const [rows, setRows] = useState<Keyed<PaneRecord>[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    setRows(keyed((profile?.panes ?? []) as PaneRecord[]));
  }, [profile]);

  const orphans = useMemo(
    () => orphanRules((profile?.triggers ?? []) as Trigger[], rows.map((r) => r.value)),
    [profile, rows],
  );

  const change = useCallback((key: number, changed: Partial<PaneRecord>) => setRows((current) => changeRow(current, key, changed)), []);
  const remove = useCallback((key: number) => setRows((current) => current.filter((row) => row.key !== key)), []);

  const save = async () => {
    const world = edit.latest();
    if (!world) return setError(worldGone);
    const checked = checkNames(rows.map((r) => r.value));
    if (!checked.ok) return setError(t('panes.errDuplicate', { name: checked.duplicate }));
    setError(null);
    edit.setError(null);
    setBusy(true);
    if (!(await edit.save({ ...world, panes: checked.rows }))) return setBusy(false);
    onSaved();
    onClose();
  };

  return (
    <SaveDialog name="panes" title={t('panes.title', { name: profileName })} blurb={t('panes.blurb')} busy={busy} error={error ?? edit.error} onClose={onClose} onSave={() => void save()}>
      {!rows.length && <p className="hint">{t('panes.empty')}</p>}
      {rows.map(({ key, value }) => <PaneRow key={key} rowKey={key} value={value} onChange={change} onRemove={remove} />)}
      <button className="pane-add" onClick={() => setRows((current) => [...current, ...keyed([newPane()])])}>
        {t('panes.add')}
      </button>
      <p className="hint">{t('panes.scrollbackHint')}</p>
      {orphans.length > 0 && <p className="hint warn pane-orphans">{t('panes.orphans', { names: orphans.join(', ') })}</p>}
    </SaveDialog>
  );
}
