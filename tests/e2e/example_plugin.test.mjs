// The worked example of docs/plugins.md in the real window, done the way the guide tells a player: its
// folder copied into the Plugins folder, switched on in the Plugins tab, started by a reconnect; a tell
// from the loopback game fires its trigger, its Lua notes it and sends the list to its panel, and the
// panel's Clear button empties the list through the Lua.
import assert from 'node:assert/strict';
import { cpSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { test } from 'node:test';
import { startsProgram } from './fixture.mjs';
import { clickInFrame, clickText, inFrame, invoke, openPluginPanel, openWorld, reloadPage, waitForText } from './page_actions.mjs';

const example = resolve(new URL('../../docs/examples/tells', import.meta.url).pathname);
const tell = "Alice tells you 'meet me at the fountain'";

const run = startsProgram({
  game: { steps: [{ line: 'Welcome.' }, { expect: 'tell me', within_ms: 600000 }, { line: tell }, { expect: 'never sent', within_ms: 600000 }] },
  prepare: (home) => cpSync(example, join(home.dirs.HOME, 'Documents', 'Brask', 'Plugins', 'tells'), { recursive: true }),
});

const storedWorld = () => JSON.parse(readFileSync(join(run.home.dirs.HOME, 'Documents', 'Brask', 'Profiles', 'Example.json'), 'utf8'));
const sessionShows = (text) =>
  run.app.execute(`return document.querySelector('.session-view:not([hidden])').textContent.includes(arguments[0])`, [text]);
const row = '.plugin-list[data-list=user] .plugin-row[data-plugin="tells"]';
const panelText = (selector) => inFrame(run.app, 'tells', 'return document.querySelector(arguments[0]).textContent', [selector]);

test('the example plugin from the guide loads, is switched on, boots against the game and talks with its panel', async () => {
  const { app, game } = run;
  const listed = (await invoke(app, 'list_plugins')).ok;
  assert.deepEqual(listed.broken, []);
  const tells = listed.plugins.find((p) => p.id === 'tells');
  assert.deepEqual([tells.name, tells.capabilities, tells.panel.title], ['Tells', ['echo'], 'Tells']);

  assert.deepEqual(await invoke(app, 'save_profile', { profile: { name: 'Example', host: '127.0.0.1', port: game.port } }), { ok: null });
  await reloadPage(app);
  await openWorld(app, 'Example');
  await app.waitFor(() => sessionShows('Welcome.'));

  // Settings, Plugins: the switch of its row approves what it is now.
  await app.execute(`document.querySelector('.icon-button[title="Settings"]').click()`);
  await waitForText(app, '.modal-title', 'Settings');
  await clickText(app, '.modal-tabs button', 'Plugins');
  await app.waitFor(() => app.execute(`return document.querySelector(arguments[0] + ' .toggle input')?.checked === false`, [row]));
  await app.execute(`document.querySelector(arguments[0] + ' .toggle input').click()`, [row]);
  await app.waitFor(() => (storedWorld().approved_plugins ?? []).some((a) => a.id === 'tells' && a.digest === tells.digest));
  await waitForText(app, '.plugin-warning', 'Tells starts when you reconnect this world.');
  await app.execute(`[...document.querySelectorAll('.modal-actions button')].find((b) => b.textContent === 'Cancel').click()`);

  await app.execute(`document.querySelector('.session-view:not([hidden]) .session-toolbar button[title="Disconnect"]').click()`);
  await app.waitFor(() => game.events.some((e) => e.connection === 0 && e.closed !== undefined));
  await clickText(app, '.session-view:not([hidden]) .session-toolbar button', 'Reconnect');
  await game.waitFor((e) => e.connection === 1);
  await openPluginPanel(app, 'Tells', 'tells');
  await app.waitFor(async () => (await panelText('#status')) === 'No tells yet.');
  assert.equal(await panelText('#clear'), 'Clear');

  await app.sendKeys('.session-view:not([hidden]) .command-line', 'tell me\uE007');
  await app.waitFor(async () => (await panelText('#list')) === 'Alice meet me at the fountain');
  assert.equal(await panelText('#status'), '');
  await app.waitFor(() => sessionShows('(a tell from Alice, kept in the Tells panel)'));
  assert.ok(await sessionShows(tell));

  await clickInFrame(app, 'tells', '#clear');
  await app.waitFor(async () => (await panelText('#status')) === 'No tells yet.');
  assert.equal(await panelText('#list'), '');
});
