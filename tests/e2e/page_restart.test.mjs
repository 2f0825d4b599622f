// The page's web process lost while a world is open: a panel that loops for ever, and a web process
// killed outright. The window comes back and says why, the plugin panels that were open are closed, and
// no game connection is left running without a tab; the next start opens that world without freezing.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { App, binary, processesOf, sleep } from './driver.mjs';
import { greetingGame, startsProgram } from './fixture.mjs';
import { approveAll, invoke, pageBack, restartNote as note, sessionTabs, openPluginPanel, openWorld, reloadPage, writePlugin } from './page_actions.mjs';

const run = startsProgram({
  game: greetingGame,
  prepare: (home) => {
    writePlugin(home, 'spinner', { title: 'Spinner', js: 'for (;;) {}' });
    writePlugin(home, 'calm', { title: 'Calm' });
  },
});

const webProcesses = (app) =>
  processesOf(app.home).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, 'latin1').includes('WebKitWebProcess');
    } catch {
      return false;
    }
  });


const placement = (app, key) => app.execute(`return JSON.parse(localStorage.getItem('brask.dock.placement.v3:' + arguments[0]) ?? 'null')`, [key]);
const toolbarHas = (app, title) =>
  app.execute(`return !!document.querySelector('.session-view:not([hidden]) .session-toolbar button[title="' + arguments[0] + '"]')`, [title]);
const framesShown = (app) => app.execute(`return [...document.querySelectorAll('iframe.pluginFrame')].map((f) => f.title)`);
const opened = (game) => game.events.filter((e) => e.opened).map((e) => e.connection);

test('a panel that loops for ever: the window comes back, closes the panels, ends the connection, and the world opens again without them', async () => {
  const { app, game, home } = run;
  const world = { name: 'Hang', host: '127.0.0.1', port: game.port };
  assert.deepEqual(await approveAll(app, world), { ok: null });
  await reloadPage(app);
  assert.deepEqual((await invoke(app, 'shell:page_start')).ok, { load: 1, restart: null });
  await openWorld(app, 'Hang');
  await app.waitFor(() => opened(game).length === 1);
  const [connection] = opened(game);
  await openPluginPanel(app, 'Calm', 'calm');
  const before = webProcesses(app);
  assert.equal(before.length, 1);

  // The click returns before the frame's script runs; from then on the page is stuck. WebKit asks
  // whether the page answers when the player does something, here a key press.
  await app.execute(`document.querySelector('.session-view:not([hidden]) .session-toolbar button[title="Spinner"]').click()`);
  await sleep(1000);
  app.pressKeys(['a']).catch(() => {});
  await pageBack(app, Date.now() + 120_000);
  assert.notDeepEqual(webProcesses(app), before);
  assert.deepEqual((await invoke(app, 'shell:page_start')).ok, { load: 2, restart: 'unresponsive' });
  await app.waitFor(async () => (await note(app)) !== null);
  assert.equal(
    await note(app),
    'The window stopped answering, so Brask restarted it. The worlds that were open in it were disconnected; open them again to reconnect. ' +
      "These plugin panels were closed so that they cannot stop the window again: Calm, Spinner. They stay switched on; open one from its world's toolbar when you want it.",
  );
  // No tab, so no connection: the game sees it close.
  assert.equal(await sessionTabs(app), 0);
  await game.waitFor((e) => e.closed && e.connection === connection);
  const stored = await placement(app, 'Hang');
  assert.deepEqual([stored.p['plugin:spinner'], stored.p['plugin:calm']], ['hidden', 'hidden']);
  // Still approved: the world's file is as it was.
  const profile = JSON.parse(readFileSync(join(home.dirs.HOME, 'Documents', 'Brask', 'Profiles', 'Hang.json'), 'utf8'));
  const approved = profile.approved_plugins.map((a) => a.id);
  assert.ok(approved.includes('spinner') && approved.includes('calm'), approved.join());

  // Opened again, the world connects and draws no panel until the player opens one.
  await openWorld(app, 'Hang');
  await app.waitFor(() => opened(game).length === 2);
  assert.deepEqual(await framesShown(app), []);
  assert.equal(await toolbarHas(app, 'Spinner'), true);
  await openPluginPanel(app, 'Calm', 'calm');

  // A restart of the program, then the world: it opens, answers, and still shows neither panel on its own.
  await app.stop();
  run.app = await App.start(home);
  const again = run.app;
  await again.setTimeouts(60_000);
  assert.equal(await note(again), null);
  await openWorld(again, 'Hang');
  // Calm, which the player opened again after the restart, is back; Spinner, which the dock would open
  // with it, is not.
  await again.waitFor(async () => (await framesShown(again)).includes('calm'));
  assert.deepEqual(await framesShown(again), ['calm']);
  assert.equal(await again.execute('return 6 * 7'), 42);
});

// WebKitWebDriver drops its session when the page's process crashes, so what follows the crash is read
// from the game's side and the processes alone; the page's words are the page tests' to check.
test('a web process killed while connected: the window comes back and no connection is left without a tab', async () => {
  const { game } = run;
  const app = run.app;
  await app.waitFor(async () => (await sessionTabs(app)) === 1);
  const live = opened(game).at(-1);
  assert.equal(game.events.some((e) => e.closed && e.connection === live), false);
  const [web] = webProcesses(app);
  process.kill(web, 'SIGKILL');
  // Checked from the game's side: every connection it saw has closed, although a new web process was
  // started while this one was still open.
  await game.waitFor((e) => e.closed && e.connection === live);
  for (const connection of opened(game)) assert.ok(game.events.some((e) => e.closed && e.connection === connection), `connection ${connection}`);
  await run.app.waitFor(() => webProcesses(app).length === 1 && webProcesses(app)[0] !== web);
  assert.ok(processesOf(app.home).some((pid) => readFileSync(`/proc/${pid}/cmdline`, 'latin1').includes(binary)));
});
