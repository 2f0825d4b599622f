// The timer record as the page edits it, and the texts that summarise when a timer fires.
import { t } from '../i18n/i18n';
import { newId } from '../rules/records';

export interface Timer {
  id: string;
  name: string;
  group: string;
  enabled: boolean;
  interval_secs: number;
  command: string;
  code: boolean;
  mode: 'every' | 'at';
  at: string;
  one_shot: boolean;
  delete_after: boolean;
  vary: boolean;
  max_secs: number;
}

// The shortest wait the editor offers, for the interval and for the upper bound of a varied one.
export const shortestWait = 0.2;

export function newTimerId(now?: number, random?: number): string {
  return newId('tm', now, random);
}

export function newTimer(): Timer {
  return {
    id: newTimerId(),
    name: t('timers.newTimer'),
    group: '',
    enabled: true,
    interval_secs: 5,
    command: '',
    code: false,
    mode: 'every',
    at: '',
    one_shot: false,
    delete_after: false,
    vary: false,
    max_secs: 0,
  };
}

const timeOfDay = /^\s*([0-9]|[01][0-9]|2[0-3]):[0-5][0-9](:[0-5][0-9])?\s*$/;

export function isTimeOfDay(text: string): boolean {
  return timeOfDay.test(text);
}

export function durationText(n: number): string {
  const hours = Math.floor(n / 3600);
  const minutes = Math.floor((n % 3600) / 60);
  const seconds = Math.round((n % 60) * 100) / 100;
  const parts: string[] = [];
  if (hours) parts.push(`${hours}${t('timers.hoursShort')}`);
  if (minutes) parts.push(`${minutes}${t('timers.minutesShort')}`);
  if (seconds || !parts.length) parts.push(`${seconds}${t('timers.secondsShort')}`);
  return parts.join(' ');
}

export function timingSummary(timer: Timer): string {
  let when: string;
  if (timer.mode === 'at') when = t('timers.atLabel', { at: timer.at || '?' });
  else if (timer.vary && timer.max_secs > timer.interval_secs)
    when = t('timers.varyLabel', { min: durationText(timer.interval_secs), max: durationText(timer.max_secs) });
  else when = t('timers.everyLabel', { every: durationText(timer.interval_secs) });
  return timer.one_shot ? t('timers.onceLabel', { when }) : when;
}

export function timerDetail(timer: Timer): string {
  const what = timer.code ? t('timers.code') : timer.command || t('common.nothing');
  return `${timingSummary(timer)} → ${what}`;
}

// What Save stores: the interval at least the shortest wait, the bound never negative, the time trimmed.
export function savedTimer(timer: Timer): Timer {
  const interval = Number(timer.interval_secs);
  const max = Number(timer.max_secs);
  return {
    ...timer,
    interval_secs: Number.isFinite(interval) && interval > 0 ? Math.max(shortestWait, interval) : shortestWait,
    max_secs: Number.isFinite(max) ? Math.max(0, max) : 0,
    at: timer.at.trim(),
  };
}
