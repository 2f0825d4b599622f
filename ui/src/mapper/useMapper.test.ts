// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { defaultMapConfig } from '../blocks/defaults';
import type { MapConfig } from '../records/records';
import { pollMs, useMapper, type LastMove, type MapperArgs } from './useMapper';

// A scripted back end: GMCP answers come from `room`, and every call is recorded.
interface Script {
  calls: { name: string; args: Record<string, unknown> }[];
  room: { num: string; area: string; exits?: string } | null;
  hold?: Promise<void>;
  // map_record fails while set
  recordFails?: boolean;
  // what map_importing answers, one value a call, then null
  importing?: number[];
  // map_areas fails with this text while set
  areasFail?: string;
}

let script: Script;

beforeEach(() => {
  vi.useFakeTimers();
  script = { calls: [], room: null };
  window.__braskBridge = {
    automation: false,
    async call(name: string, raw: string) {
      const args = JSON.parse(raw) as Record<string, unknown>;
      script.calls.push({ name, args });
      if (script.hold && name === 'gmcp_state') await script.hold;
      const ok = (v: unknown) => JSON.stringify({ ok: v });
      switch (name) {
        case 'gmcp_state': {
          // As the back end answers named packages: the text is the version, null while it holds.
          const data = JSON.stringify(script.room);
          const entries = script.room ? [{ package: 'Room.Info', data, version: data }] : [];
          const same = JSON.stringify(entries.map((e) => e.version)) === JSON.stringify(args.versions);
          return ok(same ? null : entries);
        }
        case 'map_record':
          if (script.recordFails) return JSON.stringify({ err: 'disk full' });
          return ok((args.room as { area: string }).area);
        case 'map_area':
          return ok({ rooms: {}, edges: [] });
        case 'map_areas':
          if (script.areasFail) return JSON.stringify({ err: script.areasFail });
          return ok(['A']);
        case 'map_importing':
          return ok(script.importing?.shift() ?? null);
        default:
          return JSON.stringify({ err: `${name} is not scripted` });
      }
    },
  };
});

afterEach(() => {
  vi.useRealTimers();
  delete window.__braskBridge;
});

const config = (over: Partial<MapConfig> = {}): MapConfig => ({
  ...defaultMapConfig(), id: 'Room.Info.num', area: 'Room.Info.area', exits: 'Room.Info.exits', ...over,
});

function mount(over: Partial<MapperArgs> = {}, move: { current: LastMove | null } = { current: null }) {
  const args: MapperArgs = { sid: 7, enabled: true, world: 'W', config: config(), lastMove: () => move.current, ...over };
  return renderHook((p: MapperArgs) => useMapper(p), { initialProps: args });
}

const tick = () => act(async () => { await vi.advanceTimersByTimeAsync(pollMs); });
const records = () => script.calls.filter((c) => c.name === 'map_record').map((c) => c.args);

test('an empty id path sends no command at all', async () => {
  mount({ config: config({ id: '' }) });
  await tick();
  await tick();
  expect(script.calls).toEqual([]);
});

test('recording links a step only when exactly one move was sent since the last room', async () => {
  const move = { current: null as LastMove | null };
  const { result } = mount({}, move);
  script.room = { num: '1', area: 'A', exits: 'n' };
  await tick();
  expect(result.current.currentId).toBe('1');
  expect(result.current.currentExits).toEqual(['n']);
  // the first room has no previous room
  expect(records()[0]).toMatchObject({ prevId: null, prevArea: null, dir: null, exits: ['n'] });

  move.current = { dir: 'n', seq: 1 };
  script.room = { num: '2', area: 'A' };
  await tick();
  expect(records()[1]).toMatchObject({ prevId: '1', prevArea: 'A', dir: 'n' });

  // two moves before the poll sees the new room: unlinked, and said so on the console
  const info = vi.spyOn(console, 'info').mockImplementation(() => {});
  move.current = { dir: 'e', seq: 3 };
  script.room = { num: '3', area: 'A' };
  await tick();
  expect(records()[2]).toMatchObject({ prevId: '2', dir: null });
  expect(info).toHaveBeenCalledWith('mapper: 2 moves since the last room, so this step is not linked');

  // a typed line that is no direction clears the record: being carried is unlinked too
  move.current = null;
  script.room = { num: '4', area: 'A' };
  await tick();
  expect(records()[3]).toMatchObject({ prevId: '3', dir: null });
  expect(records()).toHaveLength(4);
  expect(records()[0].room).toEqual({ id: '1', name: '', environment: '', desc: '', area: 'A', x: 0, y: 0, z: 0 });
  info.mockRestore();
});

test('a poll waits for the last one\'s answer, and an answer that arrives after a reset is dropped', async () => {
  let release = () => {};
  script.hold = new Promise<void>((r) => (release = r));
  script.room = { num: '1', area: 'A' };
  const { result, rerender } = mount();
  await tick();
  await tick();
  // the first answer is still out: no second poll queued behind it
  expect(script.calls.filter((c) => c.name === 'gmcp_state')).toHaveLength(1);
  rerender({ sid: 7, enabled: false, world: 'W', config: config(), lastMove: () => null });
  await act(async () => {
    release();
    await vi.advanceTimersByTimeAsync(0);
  });
  expect(records()).toEqual([]);
  expect(result.current.currentId).toBeNull();
});

test('routes and relabels need a current room; failures are silent', async () => {
  const { result } = mount();
  expect(await result.current.routeTo('A', '9')).toBeNull();
  expect(script.calls.some((c) => c.name === 'map_path')).toBe(false);
  script.room = { num: '1', area: 'A' };
  await tick();
  // map_path is not scripted, so it fails: no route
  expect(await result.current.routeTo('A', '9')).toBeNull();
  expect(script.calls.find((c) => c.name === 'map_path')?.args).toEqual({ world: 'W', fromArea: 'A', fromId: '1', toArea: 'A', toId: '9' });
  act(() => result.current.relabelArea('  A  '));
  act(() => result.current.relabelArea('   '));
  expect(script.calls.some((c) => c.name === 'map_relabel')).toBe(false);
  act(() => result.current.relabelArea(' Keep '));
  await act(async () => { await vi.advanceTimersByTimeAsync(0); });
  expect(script.calls.find((c) => c.name === 'map_relabel')?.args).toEqual({ world: 'W', area: 'A', roomId: '1', newArea: 'Keep' });
  expect(result.current.currentArea).toBe('A');
});

test('polls name only the configured packages, and an unchanged answer records nothing unless the last record failed', async () => {
  script.room = { num: '1', area: 'A' };
  script.recordFails = true;
  mount({ config: config({ name: 'Room.Info.name', fields: [{ options: [{ label: 'Hp', path: 'Char.Vitals.hp' }] }] }) });
  await tick();
  const polls = () => script.calls.filter((c) => c.name === 'gmcp_state').map((c) => c.args);
  expect(polls()[0]).toEqual({
    sid: 7, packages: ['Char.Vitals.hp', 'Room.Info.area', 'Room.Info.exits', 'Room.Info.name', 'Room.Info.num'], versions: null,
  });
  await tick();
  // the answer did not change, but the room is not recorded yet: every poll tries again
  expect(polls()[1].versions).toEqual([JSON.stringify(script.room)]);
  expect(polls().length).toBeGreaterThan(1);
  expect(records()).toHaveLength(polls().length);
  script.recordFails = false;
  await tick();
  const recorded = records().length;
  await tick();
  await tick();
  expect(records()).toHaveLength(recorded);
  script.room = { num: '2', area: 'A' };
  await tick();
  expect(records()).toHaveLength(recorded + 1);
  expect(records().at(-1)).toMatchObject({ prevId: '1' });
});

test('while the old map is imported the hook says how far it is, and stops asking once none runs', async () => {
  script.importing = [0, 40000, 99000];
  const { result, unmount } = mount();
  await act(async () => { await vi.advanceTimersByTimeAsync(0); });
  expect(result.current.importing).toBe(0);
  await tick();
  expect(result.current.importing).toBe(40000);
  await tick();
  expect(result.current.importing).toBe(99000);
  await tick();
  expect(result.current.importing).toBeNull();
  const asked = script.calls.filter((c) => c.name === 'map_importing');
  expect(asked).toHaveLength(4);
  expect(asked[0].args).toEqual({ world: 'W' });
  await tick();
  await tick();
  expect(script.calls.filter((c) => c.name === 'map_importing')).toHaveLength(4);
  unmount();
  expect(vi.getTimerCount()).toBe(0);
});

test('a map that cannot be opened says why, until it opens', async () => {
  script.areasFail = 'This map file holds code of its own and was not opened: Maps/Trap.db.';
  const { result, rerender } = mount();
  await act(async () => { await vi.advanceTimersByTimeAsync(0); });
  expect(result.current.problem).toBe('This map file holds code of its own and was not opened: Maps/Trap.db.');
  script.areasFail = undefined;
  rerender({ sid: 7, enabled: true, world: 'Other', config: config(), lastMove: () => null });
  await act(async () => { await vi.advanceTimersByTimeAsync(0); });
  expect(result.current.problem).toBeNull();
  expect(result.current.knownAreas).toEqual(['A']);
});
