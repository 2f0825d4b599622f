// The form fields that every rule, timer and macro form shares.
import { useId, type ReactNode } from 'react';
import { Toggle } from '../blocks/Toggle';
import { t } from '../i18n/i18n';
import type { Action, ActionKind } from './records';
import { durationParts, partsSeconds } from './summary';

function SwitchField({ label, on, onChange, title, disabled }: { label: string; on: boolean; onChange: (on: boolean) => void; title?: string; disabled?: boolean }) {
  return (
    <div className="switch-row" title={title}>
      <Toggle on={on} onChange={onChange} title={label} disabled={disabled} />
      <span className="switch-label">{label}</span>
    </div>
  );
}

export function NameGroupFields({ value, onChange }: { value: { name: string; group: string }; onChange: (changed: { name?: string; group?: string }) => void }) {
  const name = useId();
  const group = useId();
  return (
    <div className="rule-row-fields">
      <div className="field">
        <label htmlFor={name}>{t('common.name')}</label>
        <input id={name} value={value.name} onChange={(e) => onChange({ name: e.target.value })} />
      </div>
      <div className="field">
        <label htmlFor={group}>{t('common.group')}</label>
        <input id={group} value={value.group} placeholder={t('rule.groupPlaceholder')} onChange={(e) => onChange({ group: e.target.value })} />
      </div>
    </div>
  );
}

export function readNumber(text: string): number {
  const value = Number(text);
  return text.trim() === '' || !Number.isFinite(value) ? 0 : value;
}

export function OrderFields({ priority, stop, onChange }: { priority: number; stop: boolean; onChange: (changed: { priority?: number; stop?: boolean }) => void }) {
  const id = useId();
  return (
    <>
      <div className="field" title={t('rule.priorityHint')}>
        <label htmlFor={id}>{t('rule.priority')}</label>
        <input id={id} type="number" data-field="priority" value={priority} onChange={(e) => onChange({ priority: readNumber(e.target.value) })} />
      </div>
      <SwitchField label={t('rule.stop')} title={t('rule.stopHint')} on={stop} onChange={(on) => onChange({ stop: on })} />
    </>
  );
}

export function EnabledField({ on, onChange }: { on: boolean; onChange: (on: boolean) => void }) {
  return <SwitchField label={t('common.enabledLabel')} on={on} onChange={onChange} />;
}

export function SendField({ action, onChange, placeholder }: { action: Action & { kind: 'send' }; onChange: (action: Action) => void; placeholder: string }) {
  const id = useId();
  return (
    <div className="field">
      <label htmlFor={id}>{t('common.sendToWorld')}</label>
      <textarea
        id={id}
        className="mono"
        rows={8}
        spellCheck={false}
        value={action.command}
        placeholder={placeholder}
        onChange={(e) => onChange({ ...action, command: e.target.value })}
      />
    </div>
  );
}

export function SecondsField({ seconds, onChange, min = 0 }: { seconds: number; onChange: (seconds: number) => void; min?: number }) {
  const parts = durationParts(seconds);
  const change = (which: 'hours' | 'minutes' | 'seconds', text: string) => {
    const values = { hours: String(parts.hours), minutes: String(parts.minutes), seconds: String(parts.seconds), [which]: text };
    onChange(partsSeconds(values.hours, values.minutes, values.seconds, min));
  };
  return (
    <span className="seconds-field">
      <input type="number" min={0} aria-label={t('timers.hours')} value={parts.hours} onChange={(e) => change('hours', e.target.value)} />
      {t('timers.hoursShort')}
      <input type="number" min={0} max={59} aria-label={t('timers.minutes')} value={parts.minutes} onChange={(e) => change('minutes', e.target.value)} />
      {t('timers.minutesShort')}
      <input type="number" min={0} max={59.999} step={0.5} aria-label={t('timers.seconds')} value={parts.seconds} onChange={(e) => change('seconds', e.target.value)} />
      {t('timers.secondsShort')}
    </span>
  );
}

export function DelayFields({ min, max, onChange }: { min: number; max: number; onChange: (changed: { delay_min: number; delay_max: number }) => void }) {
  const on = min > 0 || max > 0;
  return (
    <div className="delay-fields">
      <SwitchField
        label={t('rule.delay')}
        title={t('rule.delayHint')}
        on={on}
        onChange={(next) => onChange(next ? { delay_min: 0.5, delay_max: 2 } : { delay_min: 0, delay_max: 0 })}
      />
      {on && (
        <div className="delay-range">
          <SecondsField seconds={min} onChange={(s) => onChange({ delay_min: s, delay_max: max })} />
          <span>{t('timers.and')}</span>
          <SecondsField seconds={max} onChange={(s) => onChange({ delay_min: min, delay_max: s })} />
        </div>
      )}
    </div>
  );
}

const actionKeys: [ActionKind, string][] = [
  ['send', 'rule.sendCommand'],
  ['code', 'rule.runCode'],
  ['gag', 'rule.gagLine'],
  ['highlight', 'rule.highlightOpt'],
  ['route', 'rule.routeOpt'],
];

export function ActionSelect({ value, allow, onChange, labels }: { value: ActionKind; allow: readonly ActionKind[]; onChange: (kind: ActionKind) => void; labels?: Partial<Record<ActionKind, string>> }) {
  const id = useId();
  return (
    <div className="field">
      <label htmlFor={id}>{t('rule.action')}</label>
      <select id={id} value={value} onChange={(e) => onChange(e.target.value as ActionKind)}>
        {actionKeys
          .filter(([kind]) => allow.includes(kind))
          .map(([kind, key]) => (
            <option key={kind} value={kind}>
              {t(labels?.[kind] ?? key)}
            </option>
          ))}
      </select>
    </div>
  );
}

// Texts whose {{braced}} parts name code: shown as code, never filled in.
export function CodeHint({ text }: { text: string }): ReactNode {
  const parts = text.split(/\{\{(.*?)\}\}/);
  return (
    <p className="hint">
      {parts.map((part, i) => (i % 2 ? <code key={i}>{part}</code> : part))}
    </p>
  );
}
