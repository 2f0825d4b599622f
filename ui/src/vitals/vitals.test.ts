import { expect, test } from 'vitest';
import type { Vital } from '../records/records';
import { setLocale } from '../i18n/i18n';
import { defaultVitals, readVital } from './vitals';

const gmcp = [{ package: 'Char.Vitals', data: '{"hp":150,"max":100,"zero":0,"two":2,"three":3,"neg":-5,"maxs":"200","half":50,"name":"Bob","word":"lots"}' }];
const vital = (value: string, max: string, extra: Partial<Vital> = {}): Vital => ({ id: 'x', label: 'L', value, max, color: '', ...extra });

test.each([
  ['max 0 is a plain readout', vital('Char.Vitals.half', 'Char.Vitals.zero'), false, { kind: 'text', text: '50' }],
  ['a max that is no number is a plain readout', vital('Char.Vitals.half', 'Char.Vitals.name'), false, { kind: 'text', text: '50' }],
  ['over the max draws a full bar with the real numbers', vital('Char.Vitals.hp', 'Char.Vitals.max'), false,
    { kind: 'bar', percent: 100, fill: '#4caf50', numbers: '150 / 100' }],
  ['a negative value draws an empty bar', vital('Char.Vitals.neg', 'Char.Vitals.max', { color: '#123456' }), false,
    { kind: 'bar', percent: 0, fill: '#123456', numbers: '-5 / 100' }],
  ['a max sent as digits in a text counts', vital('Char.Vitals.half', 'Char.Vitals.maxs'), false,
    { kind: 'bar', percent: 25, fill: '#4caf50', numbers: '50 / 200' }],
  ['by percentage, half is hue 60', vital('Char.Vitals.half', 'Char.Vitals.max', { gradient: true, color: '#ffffff' }), false,
    { kind: 'bar', percent: 50, fill: 'hsl(60, 70%, 42%)', numbers: '50 / 100' }],
  ['horizontal adds the rounded percentage', vital('Char.Vitals.two', 'Char.Vitals.three'), true,
    { kind: 'bar', percent: (2 / 3) * 100, fill: '#4caf50', numbers: '2 / 3 (67%)' }],
  ['a text value reads as text', vital('Char.Vitals.name', ''), false, { kind: 'text', text: 'Bob' }],
  ['a value without max and without number', vital('Char.Vitals.word', 'Char.Vitals.max'), false, { kind: 'text', text: 'lots' }],
  ['nothing there is a dash', vital('Char.Vitals.nope', ''), false, { kind: 'text', text: '—' }],
])('%s', (_, v, horizontal, want) => {
  expect(readVital(v, gmcp, horizontal)).toEqual(want);
});

test('the eight defaults read as dashes', () => {
  expect(defaultVitals().map((v) => v.id)).toEqual(['name', 'health', 'mana', 'move', 'xp', 'tnl', 'target', 'target-hp']);
  expect(defaultVitals().map((v) => readVital(v, gmcp, false))).toEqual(Array(8).fill({ kind: 'text', text: '—' }));
});

test.each([
  ['en', ['Name', 'Health', 'Mana', 'Move', 'Experience', 'To Next Level', 'Target', 'Target HP']],
  ['de', ['Name', 'Gesundheit', 'Mana', 'Bewegung', 'Erfahrung', 'Bis zur nächsten Stufe', 'Ziel', 'Ziel-LP']],
  ['es', ['Nombre', 'Salud', 'Maná', 'Movimiento', 'Experiencia', 'Hasta el siguiente nivel', 'Objetivo', 'PV del objetivo']],
  ['nl', ['Naam', 'Gezondheid', 'Mana', 'Beweging', 'Ervaring', 'Tot volgend niveau', 'Doelwit', 'HP van doelwit']],
])('a new world\'s gauges are labelled in %s', (code, labels) => {
  setLocale(code);
  try {
    expect(defaultVitals().map((v) => v.label)).toEqual(labels);
  } finally {
    setLocale('en');
  }
});
