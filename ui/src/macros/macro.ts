// The macro record as the page edits it, and the detail its list row shows.
import { t } from '../i18n/i18n';
import { newId, type Action } from '../rules/records';
import { chordLabel } from './chord';

export interface Macro {
  id: string;
  name: string;
  group: string;
  enabled: boolean;
  key: string;
  priority: number;
  stop: boolean;
  delay_min: number;
  delay_max: number;
  action: Action;
}

export function newMacroId(now?: number, random?: number): string {
  return newId('mc', now, random);
}

export function newMacro(): Macro {
  return {
    id: newMacroId(),
    name: t('macros.newMacro'),
    group: '',
    enabled: true,
    key: '',
    priority: 100,
    stop: false,
    delay_min: 0,
    delay_max: 0,
    action: { kind: 'send', command: '' },
  };
}

// Only the first line of a send is shown: a macro's commands are usually a short list.
export function macroDetail(macro: Macro): string {
  const key = macro.key ? chordLabel(macro.key) : t('macros.notBound');
  const { action } = macro;
  let what: string;
  if (action.kind === 'code') what = t('rule.runCode');
  else if (action.kind === 'send' && action.command) what = t('rule.sendWithCmd', { command: action.command.split(/\r\n|\r|\n/)[0] });
  else what = t('rule.actSend');
  return `${key} — ${what}`;
}

// Another macro of the list, not the one being edited, bound to the same key.
export function clashes(macros: readonly Macro[], editing: number | null, key: string): boolean {
  return key !== '' && macros.some((m, i) => i !== editing && m.key === key);
}

// Keys the command line answers itself (history, paging the output, sending): a macro on one of them takes
// the key from it, which a player would otherwise only notice as history that stopped working.
export function usedByCommandLine(chord: string): boolean {
  const mods: string[] = [];
  let rest = chord;
  for (const mod of ['Ctrl', 'Alt', 'Shift', 'Meta']) {
    if (rest.startsWith(`${mod}+`)) {
      mods.push(mod);
      rest = rest.slice(mod.length + 1);
    }
  }
  if (rest.startsWith('Numpad:')) rest = rest.slice('Numpad:'.length);
  if (['ArrowUp', 'ArrowDown', 'Enter', 'NumpadEnter'].includes(rest)) return true;
  return (rest === 'PageUp' || rest === 'PageDown') && mods.every((mod) => mod === 'Shift');
}
