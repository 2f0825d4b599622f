// The one-line description of what a rule does, shown in lists and searched by.
import { t } from '../i18n/i18n';
import type { Action } from './records';

export function colorName(color: number): string {
  return color >= 0 && color <= 15 ? t(`rule.color${color}`) : `${color}`;
}

export function actionSummary(action: Action): string {
  switch (action.kind) {
    case 'gag':
      return t('rule.gag');
    case 'highlight':
      return t('rule.highlight', { color: colorName(action.color) });
    case 'code':
      return t('rule.runCode');
    case 'route':
      return t(action.keep ? 'rule.routeCopy' : 'rule.routeMove', { pane: action.pane || '?' });
    case 'send':
      return action.command ? t('rule.sendWithCmd', { command: action.command }) : t('rule.actSend');
  }
}

// Duration parts as the seconds field shows them.
export function durationParts(seconds: number): { hours: number; minutes: number; seconds: number } {
  const total = Math.max(0, seconds);
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total - hours * 3600) / 60);
  const rest = Math.round((total - hours * 3600 - minutes * 60) * 1000) / 1000;
  return { hours, minutes, seconds: rest };
}

export function partsSeconds(hours: string, minutes: string, seconds: string, min = 0): number {
  const n = (text: string) => {
    const value = Number(text);
    return text.trim() === '' || !Number.isFinite(value) ? 0 : value;
  };
  return Math.max(min, n(hours) * 3600 + n(minutes) * 60 + n(seconds));
}
