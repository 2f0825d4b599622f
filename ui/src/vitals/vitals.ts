// How one vital reads from the GMCP data: a bar when it has a positive maximum, else a plain readout.
import { gmcpNumber, gmcpText, resolveGmcpPath, type GmcpEntry } from '../mapper/gmcp';
import type { Vital } from '../records/records';
import { t } from '../i18n/i18n';

export const defaultBarColour = '#4caf50';

// The bars a world starts from, labelled in the page's language when they are drawn or set up.
const startBars = [
  { id: 'name', color: '#9aa0a6' },
  { id: 'health', color: '#d64550' },
  { id: 'mana', color: '#4a90d9' },
  { id: 'move', color: '#6ab04c' },
  { id: 'xp', color: '#9aa0a6' },
  { id: 'tnl', color: '#9aa0a6' },
  { id: 'target', color: '#9aa0a6' },
  { id: 'target-hp', color: '#e0a020' },
];

export function defaultVitals(): Vital[] {
  return startBars.map((v) => ({ ...v, label: t(`vitals.label.${v.id}`), value: '', max: '' }));
}

export type VitalReading =
  | { kind: 'bar'; percent: number; fill: string; numbers: string }
  | { kind: 'text'; text: string };

export function readVital(vital: Vital, entries: readonly GmcpEntry[], horizontal: boolean): VitalReading {
  const raw = resolveGmcpPath(entries, vital.value);
  const value = gmcpNumber(raw);
  const max = gmcpNumber(resolveGmcpPath(entries, vital.max));
  if (max !== undefined && max > 0 && value !== undefined) {
    const percent = Math.min(100, Math.max(0, (value / max) * 100));
    const fill = vital.gradient === true ? `hsl(${Math.round(percent * 1.2)}, 70%, 42%)` : vital.color || defaultBarColour;
    const numbers = `${value} / ${max}` + (horizontal ? ` (${Math.round(percent)}%)` : '');
    return { kind: 'bar', percent, fill, numbers };
  }
  if (value !== undefined) return { kind: 'text', text: String(value) };
  return { kind: 'text', text: gmcpText(raw) || '—' };
}
