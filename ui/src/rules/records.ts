// The page's form of one trigger or alias, as the back end reads and writes it.
import { t } from '../i18n/i18n';

export type Action =
  | { kind: 'gag' }
  | { kind: 'highlight'; color: number }
  | { kind: 'send'; command: string }
  | { kind: 'code'; source: string }
  | { kind: 'route'; pane: string; keep: boolean };

export type ActionKind = Action['kind'];

export interface Trigger {
  id: string;
  name: string;
  group: string;
  pattern: string;
  enabled: boolean;
  case_sensitive: boolean;
  match_type: 'regex' | 'plain';
  priority: number;
  stop: boolean;
  delay_min: number;
  delay_max: number;
  multiline: boolean;
  prompt_only: boolean;
  action: Action;
}

export type RuleKind = 'triggers' | 'aliases';

export interface Pane {
  id?: string;
  name: string;
  [key: string]: unknown;
}

// A base-36 time stamp keeps ids in creation order; the random tail tells apart two made in one millisecond.
export function newId(prefix: string, now: number = Date.now(), random: number = Math.random()): string {
  return `${prefix}${now.toString(36)}${random.toString(36).slice(2, 6)}`;
}

export function newRuleId(now?: number, random?: number): string {
  return newId('r', now, random);
}

export function newRuleAction(kind: RuleKind): Action {
  return kind === 'triggers' ? { kind: 'gag' } : { kind: 'send', command: '' };
}

export function newRule(kind: RuleKind): Trigger {
  return {
    id: newRuleId(),
    name: t('rule.newRule'),
    group: '',
    pattern: '',
    enabled: true,
    case_sensitive: false,
    match_type: 'regex',
    priority: 100,
    stop: false,
    delay_min: 0,
    delay_max: 0,
    multiline: false,
    prompt_only: false,
    action: newRuleAction(kind),
  };
}

// The starting values of an action chosen in the form; nothing of the previous action carries over.
export function freshAction(kind: ActionKind, panes: readonly Pane[]): Action {
  switch (kind) {
    case 'gag':
      return { kind };
    case 'highlight':
      return { kind, color: 3 };
    case 'code':
      return { kind, source: '' };
    case 'route':
      return { kind, pane: panes[0]?.name ?? '', keep: false };
    case 'send':
      return { kind, command: '' };
  }
}
