import { describe, expect, it } from 'vitest';
import { durationText, isTimeOfDay, newTimer, newTimerId, savedTimer, timerDetail, timingSummary, type Timer } from './timing';

const timer = (changed: Partial<Timer> = {}): Timer => ({ ...newTimer(), ...changed });

describe('timer texts', () => {
  it.each([
    [5, '5s'],
    [90, '1m 30s'],
    [3600, '1h'],
    [3661.5, '1h 1m 1.5s'],
    [0, '0s'],
    [0.2, '0.2s'],
    [7200.004, '2h'],
  ])('%d seconds read %j', (n, text) => expect(durationText(n)).toBe(text));

  it.each([
    [{}, 'every 5s'],
    [{ interval_secs: 0.2 }, 'every 0.2s'],
    [{ vary: true, interval_secs: 10, max_secs: 20 }, 'every 10s–20s'],
    [{ vary: true, interval_secs: 10, max_secs: 5 }, 'every 10s'],
    [{ mode: 'at', at: '20:00', one_shot: true }, 'at 20:00, once'],
    [{ mode: 'at', at: '' }, 'at ?'],
    [{ one_shot: true, interval_secs: 90 }, 'every 1m 30s, once'],
  ] as [Partial<Timer>, string][])('%j is summed up as %j', (changed, text) => expect(timingSummary(timer(changed))).toBe(text));

  it('a row names the command, code, or nothing', () => {
    expect(timerDetail(timer())).toBe('every 5s → (nothing)');
    expect(timerDetail(timer({ command: 'save' }))).toBe('every 5s → save');
    expect(timerDetail(timer({ command: 'Send("x")', code: true }))).toBe('every 5s → code');
  });
});

describe('time of day', () => {
  it.each(['7:30', '07:30:15', '23:59', ' 07:30 ', '0:00', '19:05'])('%j is a time of day', (text) => expect(isTimeOfDay(text)).toBe(true));
  it.each(['24:00', '7:3', '7:30:5', '07.30', '', '7:60', '123:00', '7:30:60', '7:30 pm'])('%j is not', (text) =>
    expect(isTimeOfDay(text)).toBe(false),
  );
});

describe('new and saved timers', () => {
  it('a new timer has the defaults and a time-ordered id', () => {
    const { id, ...rest } = newTimer();
    expect(id).toMatch(/^tm[0-9a-z]+$/);
    expect(rest).toEqual({
      name: 'New timer', group: '', enabled: true, interval_secs: 5, command: '', code: false, mode: 'every', at: '',
      one_shot: false, delete_after: false, vary: false, max_secs: 0,
    });
    expect(newTimerId(36 ** 3, 0.5)).toBe('tm1000i');
  });

  it.each([
    [{ interval_secs: 0 }, { interval_secs: 0.2 }],
    [{ interval_secs: 0.1 }, { interval_secs: 0.2 }],
    [{ interval_secs: Number.NaN, max_secs: Number.NaN }, { interval_secs: 0.2, max_secs: 0 }],
    [{ max_secs: -3 }, { max_secs: 0 }],
    [{ at: '  07:30 ' }, { at: '07:30' }],
    [{ name: '', command: '' }, { name: '', command: '' }],
  ] as [Partial<Timer>, Partial<Timer>][])('saving %j stores %j', (changed, stored) => {
    expect(savedTimer(timer(changed))).toMatchObject(stored);
  });

  it('fields the form hides keep their values', () => {
    expect(savedTimer(timer({ vary: true, one_shot: true, delete_after: true }))).toMatchObject({ vary: true, delete_after: true });
  });
});
