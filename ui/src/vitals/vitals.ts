// How one vital reads from the GMCP data: a bar when it has a positive maximum, else a plain readout.
import { gmcpNumber, gmcpText, resolveGmcpPath, type GmcpEntry } from '../mapper/gmcp';
import type { Vital } from '../records/records';

export const defaultBarColour = '#4caf50';

export const defaultVitals: readonly Vital[] = [
  { id: 'name', label: 'Name', color: '#9aa0a6' },
  { id: 'health', label: 'Health', color: '#d64550' },
  { id: 'mana', label: 'Mana', color: '#4a90d9' },
  { id: 'move', label: 'Move', color: '#6ab04c' },
  { id: 'xp', label: 'Experience', color: '#9aa0a6' },
  { id: 'tnl', label: 'To Next Level', color: '#9aa0a6' },
  { id: 'target', label: 'Target', color: '#9aa0a6' },
  { id: 'target-hp', label: 'Target HP', color: '#e0a020' },
].map((v) => ({ ...v, value: '', max: '' }));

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
