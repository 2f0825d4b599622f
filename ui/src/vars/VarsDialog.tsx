// The variables of the world a tab plays: the session's live values when it has any, else the stored ones.
// Save keeps them in the world, then installs them in the session.
import { memo, useCallback, useEffect, useState } from 'react';
import { invoke } from '../bridge/invoke';
import { t } from '../i18n/i18n';
import { useWorldEdit, worldGone } from '../rules/useWorldEdit';
import { SaveDialog } from '../rules/dialogs';
import { changeRow, checkNames, keyed, type Keyed } from '../rules/named';

export interface Variable {
  name: string;
  value: string;
}

export interface VarsDialogProps {
  sid: number;
  profileName: string;
  onClose: () => void;
  onSaved: () => void;
}

// A row draws again only when its own variable changes, so a keystroke costs one row, not the whole list.
const VarRow = memo(function VarRow({ rowKey, value, added, onChange, onRemove }: {
  rowKey: number; value: Variable; added: boolean; onChange: (key: number, changed: Partial<Variable>) => void; onRemove: (key: number) => void;
}) {
  return (
    <div className="name-value-row var-row">
      <input
        className="mono var-name"
        spellCheck={false}
        placeholder={t('vars.namePlaceholder')}
        aria-label={t('vars.nameLabel')}
        // A row just added takes the focus: its name is the next thing to type.
        autoFocus={added}
        value={value.name}
        onChange={(e) => onChange(rowKey, { name: e.target.value })}
      />
      <input
        className="var-value"
        placeholder={t('vars.valuePlaceholder')}
        aria-label={value.name.trim() ? t('vars.valueOf', { name: value.name.trim() }) : t('vars.valueLabel')}
        value={value.value}
        onChange={(e) => onChange(rowKey, { value: e.target.value })}
      />
      <button title={t('common.remove')} aria-label={t('common.remove')} onClick={() => onRemove(rowKey)}>
        ✕
      </button>
    </div>
  );
});

export function VarsDialog({ sid, profileName, onClose, onSaved }: VarsDialogProps) {
  const edit = useWorldEdit(profileName);
  const { profile } = edit;
  const [rows, setRows] = useState<Keyed<Variable>[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // Until the rows are read, a row added would be replaced by them and a Save would store none.
  const [read, setRead] = useState(false);
  const [added, setAdded] = useState<number | null>(null);
  const loaded = profile !== null;

  useEffect(() => {
    if (!loaded) return;
    let live = true;
    const stored = (edit.latest()?.variables ?? []) as Variable[];
    const show = (vars: Variable[]) => {
      if (!live) return;
      setRows(keyed(vars));
      setRead(true);
    };
    invoke<Variable[]>('get_vars', { sid })
      .then((vars) => show(Array.isArray(vars) && vars.length ? vars : stored))
      .catch(() => show(stored));
    return () => {
      live = false;
    };
    // The rows are read once, when the world has loaded.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [loaded, sid]);

  const change = useCallback((key: number, changed: Partial<Variable>) => setRows((current) => changeRow(current, key, changed)), []);
  const remove = useCallback((key: number) => setRows((current) => current.filter((row) => row.key !== key)), []);

  const save = async () => {
    const checked = checkNames(rows.map((r) => r.value));
    if (!checked.ok) return setError(t('vars.errDuplicate', { name: checked.duplicate }));
    const world = edit.latest();
    if (!world) return setError(worldGone);
    setError(null);
    edit.setError(null);
    setBusy(true);
    const variables = checked.rows.map(({ name, value }) => ({ name, value }));
    if (!(await edit.save({ ...world, variables }))) return setBusy(false);
    await invoke('set_vars', { sid, variables }).catch(() => {});
    onSaved();
    onClose();
  };

  return (
    <SaveDialog name="vars" title={t('vars.title', { name: profileName })} blurb={t('vars.blurb')} busy={busy || !read} error={error ?? edit.error} onClose={onClose} onSave={() => void save()}>
      {!rows.length && <p className="hint">{t('vars.empty')}</p>}
      {rows.map(({ key, value }) => <VarRow key={key} rowKey={key} value={value} added={key === added} onChange={change} onRemove={remove} />)}
      <button
        className="var-add"
        disabled={!read}
        onClick={() => {
          const row = keyed([{ name: '', value: '' }]);
          setAdded(row[0].key);
          setRows((current) => [...current, ...row]);
        }}
      >
        {t('vars.add')}
      </button>
    </SaveDialog>
  );
}
