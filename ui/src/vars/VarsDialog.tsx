// The variables of the world a tab plays: the session's live values when it has any, else the stored ones.
// Save keeps them in the world, then installs them in the session.
import { useEffect, useState } from 'react';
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

export function VarsDialog({ sid, profileName, onClose, onSaved }: VarsDialogProps) {
  const edit = useWorldEdit(profileName);
  const { profile } = edit;
  const [rows, setRows] = useState<Keyed<Variable>[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // Until the rows are read, a row added would be replaced by them and a Save would store none.
  const [read, setRead] = useState(false);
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

  const change = (key: number, changed: Partial<Variable>) => setRows((current) => changeRow(current, key, changed));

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
      {rows.map(({ key, value }) => (
        <div className="name-value-row var-row" key={key}>
          <input
            className="mono var-name"
            spellCheck={false}
            placeholder={t('vars.namePlaceholder')}
            value={value.name}
            onChange={(e) => change(key, { name: e.target.value })}
          />
          <input
            className="var-value"
            placeholder={t('vars.valuePlaceholder')}
            value={value.value}
            onChange={(e) => change(key, { value: e.target.value })}
          />
          <button
            title={t('common.remove')}
            aria-label={t('common.remove')}
            onClick={() => setRows((current) => current.filter((row) => row.key !== key))}
          >
            ✕
          </button>
        </div>
      ))}
      <button className="var-add" disabled={!read} onClick={() => setRows((current) => [...current, ...keyed([{ name: '', value: '' }])])}>
        {t('vars.add')}
      </button>
    </SaveDialog>
  );
}
