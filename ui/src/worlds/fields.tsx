// Form rows shared by the world dialogs: every field has a bound label, every switch is labelled by its text.
import { useId, type ReactNode } from 'react';
import { Toggle } from '../blocks/Toggle';
import { t } from '../i18n/i18n';
import { themes } from '../blocks/theme';
import { ThemeSwatch } from '../blocks/ThemeSwatch';

export function SwitchRow(props: {
  label: string;
  // The switch's own name where the label alone does not say what it switches.
  name?: string;
  hint?: ReactNode;
  on: boolean;
  onChange: (on: boolean) => void;
  disabled?: boolean;
}) {
  return (
    <div className="switch-row">
      <Toggle on={props.on} onChange={props.onChange} title={props.name ?? props.label} disabled={props.disabled} />
      <div>
        <span className="switch-label">{props.label}</span>
        {props.hint && <div className="hint">{props.hint}</div>}
      </div>
    </div>
  );
}

export function TextField(props: {
  label: ReactNode;
  value: string;
  onChange: (value: string) => void;
  type?: string;
  placeholder?: string;
  className?: string;
  autoFocus?: boolean;
  maxLength?: number;
  // Names the input for a refusal that is about it.
  field?: string;
}) {
  const id = useId();
  return (
    <div className={props.className ? `field ${props.className}` : 'field'}>
      <label htmlFor={id}>{props.label}</label>
      <input
        id={id}
        type={props.type ?? 'text'}
        value={props.value}
        placeholder={props.placeholder}
        autoFocus={props.autoFocus}
        maxLength={props.maxLength}
        data-field={props.field}
        spellCheck={false}
        onChange={(event) => props.onChange(event.target.value)}
      />
    </div>
  );
}

export function SelectField(props: {
  label: ReactNode;
  value: string;
  onChange: (value: string) => void;
  options: { value: string; label: string }[];
  disabled?: boolean;
}) {
  const id = useId();
  return (
    <div className="field">
      <label htmlFor={id}>{props.label}</label>
      <select id={id} value={props.value} disabled={props.disabled} onChange={(event) => props.onChange(event.target.value)}>
        {props.options.map((option) => (
          <option key={option.value} value={option.value}>
            {option.label}
          </option>
        ))}
      </select>
    </div>
  );
}

export function ThemeChoice({ value, onChange }: { value: string; onChange: (id: string) => void }) {
  return (
    <>
      <SelectField
        label={t('settings.theme')}
        value={value}
        onChange={onChange}
        options={themes.map((theme) => ({ value: theme.id, label: theme.name }))}
      />
      <ThemeSwatch id={value} />
    </>
  );
}

// `id` names the text a control is described by. It is an element of its own inside the alert: WebKitGTK
// gives a description that points at the alert itself no text, so a screen reader would read none.
export function ErrorLine({ text, id }: { text: string | null; id?: string }) {
  return text ? (
    <p className="error-line" role="alert">
      <span id={id}>{text}</span>
    </p>
  ) : null;
}
