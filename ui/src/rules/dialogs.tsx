// The two dialog frames every list editor shares: the list with its add and Done buttons, and the form whose
// Save stays busy until the world has answered, so a refused save leaves the edit open, with the focus on
// Save or on the field the refusal names, described by it.
import { useEffect, useId, useMemo, useRef, useState, type ReactNode } from 'react';
import type { RuleStore } from './store';
import { placed, removed, toggled } from './listChanges';
import { Modal } from '../blocks/Modal';
import { BusyButton } from '../blocks/BusyButton';
import { useTiedRefusal, type Refusal } from '../blocks/refusal';
import { t } from '../i18n/i18n';
import '../worlds/worlds.css';
import './rules.css';

export interface ListDialogProps {
  name: string;
  title: string;
  blurb: ReactNode;
  errors: readonly string[];
  addLabel: string | null;
  onAdd: () => void;
  onClose: () => void;
  children: ReactNode;
}

export function ListDialog({ name, title, blurb, errors, addLabel, onAdd, onClose, children }: ListDialogProps) {
  return (
    <Modal
      name={name}
      title={title}
      onClose={onClose}
      actions={
        <>
          {addLabel !== null && (
            <button className="rule-add" onClick={onAdd}>
              {addLabel}
            </button>
          )}
          <span className="spacer" />
          <button onClick={onClose}>{t('common.done')}</button>
        </>
      }
    >
      {blurb}
      <ErrorLines errors={errors} className="rule-errors" />
      {children}
    </Modal>
  );
}

export function ErrorLines({ errors, className = '', id }: { errors: readonly (string | null | undefined)[]; className?: string; id?: string }) {
  const shown = errors.filter((e): e is string => Boolean(e));
  if (!shown.length) return null;
  // As in ErrorLine: what `id` names sits inside the alert, for WebKitGTK reads no description from the alert.
  return (
    <div className={`error-line ${className}`.trim()} role="alert">
      <div id={id}>
        {shown.map((text, i) => (
          <div key={i}>{text}</div>
        ))}
      </div>
    </div>
  );
}

export interface FormDialogProps {
  name: string;
  title: string;
  // The store's failure: it names Save, unless `explain` puts it in the player's words with a field.
  error: string | null;
  // The form's own refusal, which comes first.
  refusal?: Refusal | null;
  explain?: (error: string) => Refusal;
  saveDisabled?: boolean;
  onCancel: () => void;
  onClose: () => void;
  onSave: () => Promise<boolean>;
  children: ReactNode;
}

export function FormDialog({ name, title, error, refusal, explain, saveDisabled, onCancel, onClose, onSave, children }: FormDialogProps) {
  const [busy, setBusy] = useState(false);
  const [attempt, setAttempt] = useState(0);
  const save = useRef<HTMLButtonElement>(null);
  const errorId = useId();
  const shown = refusal ?? (error ? (explain?.(error) ?? { text: error, field: null }) : null);
  useTiedRefusal(shown, attempt, errorId, save);
  return (
    <Modal
      name={name}
      title={title}
      onClose={onClose}
      status={shown && <ErrorLines id={errorId} errors={[shown.text]} />}
      actions={
        <>
          <span className="spacer" />
          <button onClick={onCancel}>{t('common.cancel')}</button>
          <BusyButton
            ref={save}
            className="primary"
            busy={busy}
            disabled={saveDisabled}
            onClick={async () => {
              setBusy(true);
              if (!(await onSave())) {
                setBusy(false);
                setAttempt((n) => n + 1);
              }
            }}
          >
            {t('common.save')}
          </BusyButton>
        </>
      }
    >
      {children}
    </Modal>
  );
}

export interface SaveDialogProps {
  name: string;
  title: string;
  blurb: string;
  busy: boolean;
  error: string | null;
  onClose: () => void;
  onSave: () => void;
  children: ReactNode;
}

// A dialog that keeps a working copy and writes it only on Save: Cancel and the backdrop drop it.
export function SaveDialog({ name, title, blurb, busy, error, onClose, onSave, children }: SaveDialogProps) {
  const save = useRef<HTMLButtonElement>(null);
  const errorId = useId();
  // A save pressed and answered with a failure is a refused try: its text goes to Save with the focus.
  const pressed = useRef(false);
  const [attempt, setAttempt] = useState(0);
  useEffect(() => {
    if (!pressed.current || busy) return;
    pressed.current = false;
    if (error) setAttempt((n) => n + 1);
  }, [busy, error]);
  useTiedRefusal(error ? { text: error, field: null } : null, attempt, errorId, save);
  return (
    <Modal
      name={name}
      title={title}
      onClose={onClose}
      actions={
        <>
          <span className="spacer" />
          <button onClick={onClose}>{t('common.cancel')}</button>
          <BusyButton
            ref={save}
            className="primary"
            busy={busy}
            onClick={() => {
              pressed.current = true;
              onSave();
            }}
          >
            {t('common.save')}
          </BusyButton>
        </>
      }
    >
      <p className="hint">{blurb}</p>
      <ErrorLines id={errorId} errors={[error]} />
      {children}
    </Modal>
  );
}

export interface EditForm<T> {
  item: T;
  // The index of the item the edit copy replaces; none for a new one.
  index: number | null;
}

// The state every list editor shares: the list shows until a form holds an edit copy. Switching and
// deleting persist at once; the form's save persists the copy (as `prepare` makes it) and closes only
// once that has answered true.
export function useListEditor<T extends { id: string; enabled: boolean }>(store: RuleStore<T>, prepare: (item: T) => T = (item) => item) {
  const [form, setForm] = useState<EditForm<T> | null>(null);
  // The row callbacks read the newest store and keep their identity, so a change redraws only the rows
  // whose item changed.
  const latest = useRef(store);
  latest.current = store;
  const callbacks = useMemo(
    () => ({
      onToggle: (index: number) => void latest.current.persist(toggled(index, latest.current.items[index]?.id)),
      onEdit: (index: number) => setForm({ item: structuredClone(latest.current.items[index]), index }),
      onDelete: (index: number) => void latest.current.persist(removed(index, latest.current.items[index]?.id)),
    }),
    [],
  );
  const list = { fixedSet: store.fixedSet, busy: store.busy, ...callbacks };
  const formProps = {
    error: store.error,
    onChange: (item: T) => setForm((current) => current && { ...current, item }),
    onCancel: () => {
      store.setError(null);
      setForm(null);
    },
    onSave: async () => {
      if (!form) return false;
      store.setError(null);
      const ok = await store.persist(placed(form.index, prepare(form.item)));
      if (ok) setForm(null);
      return ok;
    },
  };
  return { form, add: (item: T) => setForm({ item, index: null }), list, formProps };
}
