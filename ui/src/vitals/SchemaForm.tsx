// A form drawn from a list of field descriptors, used by the vitals wizard.
import { Toggle } from '../blocks/Toggle';
import { t } from '../i18n/i18n';
import type { GmcpEntry } from '../mapper/gmcp';
import { GmcpPathPicker, Resolved } from '../mapper/GmcpPathPicker';

export interface FieldSchema {
  key: string;
  type: 'string' | 'boolean' | 'color' | 'select' | 'gmcp' | 'list';
  label?: string;
  hint?: string;
  placeholder?: string;
  fallback?: string;
  options?: { value: string; label: string }[];
  hideWhen?: { key: string; equals: unknown };
  item?: FieldSchema[];
  addLabel?: string;
  emptyHint?: string;
}

type Values = Record<string, unknown>;

export interface SchemaFormProps {
  schema: FieldSchema[];
  values: Values;
  onChange: (values: Values) => void;
  paths: readonly string[];
  gmcp: readonly GmcpEntry[];
}

export function newRow(item: readonly FieldSchema[]): Values {
  const row: Values = {};
  for (const field of item) {
    if (field.type === 'boolean') row[field.key] = false;
    else if (field.type === 'color') row[field.key] = field.fallback ?? '';
    else if (field.type === 'select') row[field.key] = field.options?.[0]?.value ?? '';
    else row[field.key] = '';
  }
  row.id = crypto.randomUUID();
  return row;
}

function Field({ field, values, onChange, paths, gmcp }: { field: FieldSchema } & Omit<SchemaFormProps, 'schema'>) {
  if (field.hideWhen && values[field.hideWhen.key] === field.hideWhen.equals) return null;
  const value = values[field.key];
  const set = (v: unknown) => onChange({ ...values, [field.key]: v });
  const text = typeof value === 'string' ? value : '';
  switch (field.type) {
    case 'string':
      return (
        <span className="schema-field" data-key={field.key}>
          {field.label && <label>{field.label}{field.hint && <span className="hint"> — {field.hint}</span>}</label>}
          <input value={text} placeholder={field.placeholder} spellCheck={false} aria-label={field.label ?? field.placeholder}
            onChange={(e) => set(e.target.value)} />
        </span>
      );
    case 'boolean':
      return (
        <span className="schema-field" data-key={field.key} title={field.hint}>
          <Toggle on={value === true} onChange={set} title={field.hint ?? field.label} />
          {field.label}
        </span>
      );
    case 'color':
      return (
        <span className="schema-field" data-key={field.key}>
          <input type="color" title={field.label} aria-label={field.label} value={text || field.fallback || '#000000'}
            onChange={(e) => set(e.target.value)} />
        </span>
      );
    case 'select':
      return (
        <span className="schema-field" data-key={field.key}>
          <label>{field.label}</label>
          <select aria-label={field.label} value={text} onChange={(e) => set(e.target.value)}>
            {(field.options ?? []).map((o) => (
              <option key={o.value} value={o.value}>{o.label}</option>
            ))}
          </select>
        </span>
      );
    case 'gmcp':
      return (
        <span className="schema-field" data-key={field.key}>
          <label>{field.label}</label>
          <GmcpPathPicker label={field.label} value={text} onChange={set} paths={paths} />
          <Resolved path={text} entries={gmcp} nothing={t('common.nothing')} />
        </span>
      );
    case 'list': {
      const rows = Array.isArray(value) ? (value as Values[]) : [];
      const item = field.item ?? [];
      return (
        <section className="schema-list" data-key={field.key}>
          {field.label && <h3>{field.label}</h3>}
          {field.hint && <p className="hint">{field.hint}</p>}
          {rows.length === 0 && field.emptyHint && <p className="hint">{field.emptyHint}</p>}
          {rows.map((row) => (
            <div key={String(row.id)} className="schema-row">
              {item.map((inner) => (
                <Field key={inner.key} field={inner} values={row} paths={paths} gmcp={gmcp}
                  onChange={(changed) => set(rows.map((r) => (r.id === row.id ? changed : r)))} />
              ))}
              <button className="icon-button" title={t('common.remove')} onClick={() => set(rows.filter((r) => r.id !== row.id))}>
                ✕
              </button>
            </div>
          ))}
          <button className="link-button" onClick={() => set([...rows, newRow(item)])}>
            {field.addLabel ?? t('common.add')}
          </button>
        </section>
      );
    }
  }
}

export function SchemaForm(props: SchemaFormProps) {
  return (
    <div className="schema-form">
      {props.schema.map((field) => (
        <Field key={field.key} field={field} {...props} />
      ))}
    </div>
  );
}
