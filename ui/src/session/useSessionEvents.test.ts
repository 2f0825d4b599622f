// @vitest-environment jsdom
import { renderHook } from '@testing-library/react';
import { afterEach, expect, test } from 'vitest';
import { setLocale } from '../i18n/i18n';
import type { ChannelState } from './useConnection';
import { useSessionEvents, type SessionEventArgs } from './useSessionEvents';

afterEach(() => setLocale('en'));

// Only what the events under test touch; the notes are what the player reads.
function harness() {
  const notes: [string, string][] = [];
  const heard: string[] = [];
  const args = {
    rows: { note: (text: string, cls: string) => notes.push([text, cls]) },
    panes: [],
    reconnect: { alive: () => {}, reset: () => {}, schedule: () => {}, starting: () => {} },
    ask: {},
    markConnected: () => {},
    stopWalk: () => {},
    heardGmcp: () => heard.push('gmcp'),
  } as unknown as SessionEventArgs;
  const { result, unmount } = renderHook(() => useSessionEvents(args));
  return { notes, heard, result, unmount };
}

test('a switched-off panel handler is named once, in the page language', () => {
  const { notes, result, unmount } = harness();
  const state = {} as ChannelState;
  result.current.handlers.event({ kind: 'paneloff', plugin: 'tells' }, state);
  setLocale('de');
  result.current.handlers.event({ kind: 'paneloff', plugin: 'vitals' }, state);
  expect(notes).toEqual([
    ["tells's panel handler was switched off after 5 errors.", 'note'],
    ['Der Panel-Handler von vitals wurde nach 5 Fehlern abgeschaltet.', 'note'],
  ]);
  // Nothing reaches the panels themselves.
  expect(result.current.pluginMessages.size).toBe(0);
  unmount();
});

test('a gmcp event tells the view the world speaks GMCP, and nothing else', () => {
  const { notes, heard, result, unmount } = harness();
  result.current.handlers.event({ kind: 'gmcp' }, {} as ChannelState);
  expect(heard).toEqual(['gmcp']);
  expect(notes).toEqual([]);
  expect(result.current.pluginMessages.size).toBe(0);
  unmount();
});
