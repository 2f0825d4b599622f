// A hand-written plugin in the real window: approved by the digest the plugin list shows, it runs
// in its world's session on the loopback game server, answers its panel, and drops out once its
// Lua changes on disk and the plugins are refreshed; the world's transcript holds what was shown.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { App, makeHome } from './driver.mjs';
import { Game } from './game.mjs';
import { connectWith as connectWithOn, invoke as invokeOn, sessionLog as sessionLogOn, waitForEvent as waitForEventOn } from './page_actions.mjs';

let home;
let app;

before(async () => {
  home = makeHome();
  app = await App.start(home);
  await app.setTimeouts(60_000);
});

after(async () => {
  await app?.stop();
  home?.remove();
});

const invoke = (name, args = {}) => invokeOn(app, name, args);
const connectWith = (command, args) => connectWithOn(app, command, args);
const sessionLog = (id) => sessionLogOn(app, id);
const waitForEvent = (id, test) => waitForEventOn(app, id, test);
const text = (line) => line.spans.map((s) => s.text).join('');
const shows = (e, wanted) => e.kind === 'batch' && e.lines.some((l) => text(l) === wanted);

test('an approved plugin fires, notes, answers its panel and drops out when its Lua changes', async () => {
  const game = await Game.start({
    steps: [
      { line: 'hello' },
      { expect: 'round 1', within_ms: 600000 }, { line: 'ping' },
      { expect: 'round 2', within_ms: 600000 }, { line: 'ping again' },
      { expect: 'end', within_ms: 600000 },
    ],
  });
  try {
    const folder = join(home.dirs.HOME, 'Documents', 'Brask', 'Plugins', 'hand-made');
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, 'plugin.lua'), 'Panel.on(function(m) Panel.send({got = m}) end)\n');
    writeFileSync(join(folder, 'plugin.json'), JSON.stringify({
      id: 'hand', name: 'Hand made', version: '1', lua: 'plugin.lua',
      rules: {
        triggers: [
          { id: 'answer', name: 'answer', pattern: '^ping', action: { kind: 'send', command: 'pong' } },
          { id: 'note', name: 'note', pattern: '^ping', action: { kind: 'code', source: "Note('the plugin saw it')" } },
        ],
      },
    }));
    const listed = await invoke('list_plugins');
    const plugin = listed.ok.plugins.find((p) => p.id === 'hand');
    assert.ok(plugin, JSON.stringify(listed));
    assert.deepEqual(plugin.capabilities, ['echo']);
    const world = {
      name: 'Plugged', host: '127.0.0.1', port: game.port, log_session: true,
      approved_plugins: [{ id: 'hand', digest: plugin.digest, version: '1', seen: { capabilities: ['echo'], author: '', items: 2, scripts: true } }],
    };
    assert.deepEqual(await invoke('save_profile', { profile: world }), { ok: null });

    const id = await connectWith('connect_profile', { sid: 904, name: 'Plugged', retry: false });
    await waitForEvent(id, (e) => shows(e, 'hello'));
    assert.deepEqual(await invoke('session_plugins', { sid: 904 }), { ok: ['diagnostics', 'hand'] });

    assert.deepEqual(await invoke('send', { sid: 904, text: 'round 1' }), { ok: null });
    await game.waitFor((e) => e.line === 'pong');
    await waitForEvent(id, (e) => shows(e, 'the plugin saw it'));

    assert.deepEqual(await invoke('plugin_message', { sid: 904, plugin: 'hand', body: '{"hi":1}' }), { ok: null });
    const panel = await waitForEvent(id, (e) => e.kind === 'panel');
    assert.deepEqual(panel, { kind: 'panel', plugin: 'hand', body: '{"got":{"hi":1}}' });

    // Edited on disk: the approval no longer covers it, and a refresh drops it.
    writeFileSync(join(folder, 'plugin.lua'), 'Panel.on(function(m) end)\n');
    assert.deepEqual(await invoke('refresh_plugins', { sid: 904 }), { ok: null });
    assert.deepEqual(await invoke('session_plugins', { sid: 904 }), { ok: ['diagnostics'] });
    assert.deepEqual(await invoke('send', { sid: 904, text: 'round 2' }), { ok: null });
    await waitForEvent(id, (e) => shows(e, 'ping again'));
    assert.deepEqual(await invoke('send', { sid: 904, text: 'end' }), { ok: null });
    await game.waitFor((e) => e.line === 'end');
    assert.equal(game.events.filter((e) => e.line === 'pong').length, 1, 'the second ping fired nothing');
    const notes = (await sessionLog(id)).events.filter((e) => shows(e, 'the plugin saw it'));
    assert.equal(notes.length, 1);
    assert.deepEqual(await invoke('plugin_message', { sid: 904, plugin: 'hand', body: '{}' }),
      { err: 'That plugin is not running on this world.' });
    await invoke('disconnect', { sid: 904 });

    const logs = join(home.dirs.HOME, 'Documents', 'Brask', 'Logs', 'Plugged');
    const transcript = () =>
      existsSync(logs) ? readdirSync(logs).map((f) => readFileSync(join(logs, f), 'utf8')).join('') : '';
    await app.waitFor(() => transcript().includes('ping again'));
    for (const line of ['hello', 'ping', 'the plugin saw it', 'ping again'])
      assert.ok(transcript().includes(line), line);
  } finally {
    game.stop();
  }
});
