// The session in the real window: connecting to the loopback game server, a world's scripts, and what the view keeps
// across a restart.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { App, makeHome } from './driver.mjs';
import { Game } from './game.mjs';
import {
  connectWith as connectWithOn,
  invoke as invokeOn,
  openWorld as openWorldOn,
  reloadPage,
  sessionLog as sessionLogOn,
  texts,
  waitForEvent as waitForEventOn,
} from './page_actions.mjs';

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

const invoke = (name, args) => invokeOn(app, name, args);
const openWorld = (name) => openWorldOn(app, name);

const stackOf = (edge) =>
  app.execute(
    `return [...document.querySelectorAll('.session-view:not([hidden]) .edge-stack[data-edge="' + arguments[0] + '"] > .stack-section')]
       .map((e) => e.dataset.panelId)`,
    [edge],
  );

const panelsOf = () =>
  app.execute(`return [...document.querySelectorAll('.session-view:not([hidden]) [data-panel-id="map"], .session-view:not([hidden]) [data-panel-id="vitals"]')].length`);

// The first connection speaks GMCP only once asked; the later ones never do.
const dockGame = {
  connections: [
    [{ line: 'Welcome.' }, { expect: 'gmcp please', within_ms: 600000 }, { will: 'gmcp' }, { gmcp: 'Core.Ping' }, { line: 'Spoken.' },
      { expect: 'never sent', within_ms: 600000 }],
    [{ line: 'Welcome back.' }, { expect: 'never sent', within_ms: 600000 }],
  ],
};

test('map and vitals come with the game\'s first GMCP; a moved panel is back after a program restart, GMCP or not', async () => {
  const game = await Game.start(dockGame);
  try {
    assert.deepEqual(await invoke('save_profile', { profile: { name: 'Dockside', host: '127.0.0.1', port: game.port } }), { ok: null });
    await reloadPage(app);
    await openWorld('Dockside');
    await app.waitFor(async () => (await texts(app, '.session-view:not([hidden]) .game-output .row')).includes('Welcome.'));
    assert.equal(await panelsOf(), 0);
    assert.equal(await app.execute(`return document.querySelectorAll('.session-toolbar [aria-label="Map"], .session-toolbar [aria-label="Vitals"]').length`), 2);
    await app.sendKeys('.session-view:not([hidden]) input.command-line', 'gmcp please\uE007');
    await app.waitFor(async () => (await stackOf('right')).length === 2);
    assert.deepEqual(await stackOf('right'), ['map', 'vitals']);
    assert.equal(await app.execute(`return localStorage.getItem('brask.dock.gmcp.v1:Dockside')`), 'true');
    await app.execute(
      `const select = document.querySelector('.stack-section[data-panel-id="map"] select');
       Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, 'left');
       select.dispatchEvent(new Event('change', { bubbles: true }));`,
    );
    await app.waitFor(async () => (await stackOf('left')).includes('map'));
    await app.waitFor(() =>
      app.execute(`return (localStorage.getItem('brask.dock.layout.v6:Dockside') ?? '').includes('stack:left')`),
    );

    await app.stop();
    app = await App.start(home);
    await app.setTimeouts(60_000);
    await openWorld('Dockside');
    // This connection sends no GMCP: the world is remembered.
    await app.waitFor(async () => (await texts(app, '.session-view:not([hidden]) .game-output .row')).includes('Welcome back.'));
    await app.waitFor(async () => (await stackOf('left')).length > 0);
    assert.deepEqual(await stackOf('left'), ['map']);
    assert.deepEqual(await stackOf('right'), ['vitals']);
  } finally {
    game.stop();
  }
});

const connectWith = (command, args) => connectWithOn(app, command, args);
const sessionLog = (id) => sessionLogOn(app, id);
const waitForEvent = (id, test) => waitForEventOn(app, id, test);

const text = (line) => line.spans.map((s) => s.text).join('');

test('a bare address connects, shows coloured lines and echo changes, sends and disconnects', async () => {
  const game = await Game.start({
    steps: [
      { send: '\u001b[31mred\u001b[0m and plain\r\n' },
      { will: 'echo' },
      { wont: 'echo' },
      { expect: 'look', within_ms: 600000 },
      { line: 'You see a cave.' },
    ],
  });
  try {
    const id = await connectWith('connect', { sid: 901, host: '127.0.0.1', port: game.port });
    const batch = await waitForEvent(id, (e) => e.kind === 'batch' && e.lines.some((l) => text(l) === 'red and plain'));
    const red = batch.lines.find((l) => text(l) === 'red and plain').spans[0];
    assert.equal(red.text, 'red');
    assert.deepEqual(red.style.fg, { kind: 'indexed', i: 1 });
    await waitForEvent(id, (e) => e.kind === 'echo' && e.off === true);
    await waitForEvent(id, (e) => e.kind === 'echo' && e.off === false);
    assert.deepEqual(await invoke('send', { sid: 901, text: 'look' }), { ok: null });
    await game.waitFor((e) => e.line === 'look');
    await waitForEvent(id, (e) => e.kind === 'batch' && e.lines.some((l) => text(l) === 'You see a cave.'));
    assert.deepEqual(await invoke('disconnect', { sid: 901 }), { ok: null });
    await waitForEvent(id, (e) => e.kind === 'closed' && e.text === 'Disconnected.');
    await app.waitFor(async () => (await sessionLog(id)).ended);
  } finally {
    game.stop();
  }
});

test('a TLS world asks about an unknown certificate and connects once its pin is stored', async () => {
  const game = await Game.start({ tls: 'self_signed', steps: [{ line: 'Welcome, traveller.' }] });
  try {
    const world = { name: 'Pinned', host: '127.0.0.1', port: game.port, tls: true };
    assert.deepEqual(await invoke('save_profile', { profile: world }), { ok: null });
    const first = await connectWith('connect_profile', { sid: 902, name: 'Pinned', retry: false });
    const cert = await waitForEvent(first, (e) => e.kind === 'cert');
    assert.equal(cert.info.fingerprint, game.fingerprint);
    assert.equal(cert.info.changed, false);
    assert.deepEqual(await invoke('set_tls_pin', { name: 'Pinned', fingerprint: cert.info.fingerprint }), { ok: null });
    const second = await connectWith('connect_profile', { sid: 902, name: 'Pinned', retry: false });
    await waitForEvent(second, (e) => e.kind === 'batch' && e.lines.some((l) => text(l) === 'Welcome, traveller.'));
    assert.equal((await sessionLog(second)).events.some((e) => e.kind === 'cert'), false);
    await invoke('disconnect', { sid: 902 });
  } finally {
    game.stop();
  }
});

test("a world's code trigger in an open tab sends, echoes, keeps a variable and writes a row it reads back", async () => {
  const game = await Game.start({
    steps: [{ line: 'You feel hungry.' }, { expect: 'eat bread', within_ms: 600000 }, { line: 'Count the meals.' }],
  });
  try {
    const code = (id, pattern, source) => ({ id, name: id, pattern, action: { kind: 'code', source } });
    const world = {
      name: 'Larder',
      host: '127.0.0.1',
      port: game.port,
      triggers: [
        code(
          'eat',
          '^You feel (\\w+)\\.$',
          "Send('eat bread') Echo('you were ' .. matches[1]) SetVar('meals', '1')" +
            " local pantry = Db('pantry') pantry:exec('CREATE TABLE IF NOT EXISTS eaten(food TEXT)')" +
            " pantry:exec('INSERT INTO eaten VALUES (?1)', {'bread'})",
        ),
        code('count', '^Count the meals\\.$', "Echo('rows: ' .. Db('pantry'):one('SELECT count(*) AS n FROM eaten').n)"),
      ],
    };
    assert.deepEqual(await invoke('save_profile', { profile: world }), { ok: null });
    await reloadPage(app);
    await openWorld('Larder');
    // The first script run opens the Lua host and a database: slow on a loaded machine, so the wait is the
    // one that only catches a hang.
    await game.waitFor((e) => e.line === 'eat bread');
    const shown = () => texts(app, '.session-view:not([hidden]) .output-view .row-text');
    await app.waitFor(async () => (await shown()).includes('you were hungry'));
    await app.waitFor(async () => (await shown()).includes('rows: 1'));
    assert.equal((await shown()).some((t) => t.startsWith('Script error')), false);
    assert.ok(existsSync(join(home.dirs.HOME, 'Documents', 'Brask', 'Data', 'Larder', 'pantry.db')));
    // The loop saves changed variables into the world every two seconds.
    await app.waitFor(async () => {
      const worlds = (await invoke('list_profiles')).ok ?? [];
      const larder = worlds.find((w) => w.name === 'Larder');
      return larder?.variables?.some((v) => v.name === 'meals' && v.value === '1');
    });
  } finally {
    game.stop();
  }
});
