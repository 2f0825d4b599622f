// The two dialog frames every list editor shares: the list with its add and Done buttons, and the form whose
// Save stays busy until the world has answered, so a refused save leaves the edit open.
import { useState, type ReactNode } from 'react';
import { Modal } from '../blocks/Modal';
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

export function ErrorLines({ errors, className = '' }: { errors: readonly (string | null | undefined)[]; className?: string }) {
  const shown = errors.filter((e): e is string => Boolean(e));
  if (!shown.length) return null;
  return (
    <div className={`error-line ${className}`.trim()} role="alert">
      {shown.map((text, i) => (
        <div key={i}>{text}</div>
      ))}
    </div>
  );
}

export interface FormDialogProps {
  name: string;
  title: string;
  error: string | null;
  saveDisabled?: boolean;
  onCancel: () => void;
  onClose: () => void;
  onSave: () => Promise<boolean>;
  children: ReactNode;
}

export function FormDialog({ name, title, error, saveDisabled, onCancel, onClose, onSave, children }: FormDialogProps) {
  const [busy, setBusy] = useState(false);
  return (
    <Modal
      name={name}
      title={title}
      onClose={onClose}
      actions={
        <>
          <span className="spacer" />
          <button onClick={onCancel}>{t('common.cancel')}</button>
          <button
            className="primary"
            disabled={busy || saveDisabled}
            aria-busy={busy}
            onClick={async () => {
              setBusy(true);
              if (!(await onSave())) setBusy(false);
            }}
          >
            {t('common.save')}
          </button>
        </>
      }
    >
      <ErrorLines errors={[error]} />
      {children}
    </Modal>
  );
}
