// A plugin's life in the real window: dropped into the Plugins folder while the program runs, approved in
// the Plugins tab, started by a reconnect, talking with its panel, withdrawn by its own edit, and joined by
// a plugin packaged from one of the world's triggers.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { greetingGame, startsProgram } from './fixture.mjs';
import {
  clickInFrame, clickText, fill, inFrame, invoke, openPluginPanel, openWorld, reloadPage, texts, waitForText, writePlugin,
} from './page_actions.mjs';

const run = startsProgram({ game: greetingGame });

const profileFile = () => join(run.home.dirs.HOME, 'Documents', 'Brask', 'Profiles', 'Life.json');
const storedWorld = () => JSON.parse(readFileSync(profileFile(), 'utf8'));
const sessionShows = (text) =>
  run.app.execute(`return document.querySelector('.session-view:not([hidden])').textContent.includes(arguments[0])`, [text]);
const toolbarButton = (title) =>
  run.app.execute(`return !!document.querySelector('.session-view:not([hidden]) .session-toolbar button[title="' + arguments[0] + '"]')`, [title]);
const userRow = (id) => `.plugin-list[data-list=user] .plugin-row[data-plugin="${id}"]`;
const switchOf = (id) => run.app.execute(`return document.querySelector(arguments[0] + ' .toggle input')?.checked ?? null`, [userRow(id)]);

async function openPluginsTab() {
  await run.app.execute(`document.querySelector('.icon-button[title="Settings"]').click()`);
  await waitForText(run.app, '.modal-title', 'Settings');
  await clickText(run.app, '.modal-tabs button', 'Plugins');
  await run.app.waitFor(() => run.app.execute(`return !!document.querySelector('.plugin-list[data-list=bundled]')`));
}

const closeSettings = () =>
  run.app.execute(`[...document.querySelectorAll('.modal-actions button')].find((b) => b.textContent === 'Cancel').click()`);

// The button of that text in the dialog of that title (dialogs stack, and each has its own Save).
const clickInDialog = (title, text) =>
  run.app.execute(
    `const modal = [...document.querySelectorAll('.modal')].find((m) => m.querySelector('.modal-title')?.textContent === arguments[0]);
     [...modal.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[1]).click();`,
    [title, text],
  );

test('a dropped plugin is approved, starts on reconnect, talks with its panel, stops when edited, and a packaged trigger joins it', async () => {
  const { app, game, home } = run;
  const hunger = { id: 't-hunger', name: 'Hunger', pattern: '^You are hungry', action: { kind: 'send', command: 'eat bread' } };
  assert.deepEqual(await invoke(app, 'save_profile', { profile: { name: 'Life', host: '127.0.0.1', port: game.port, triggers: [hunger] } }), { ok: null });
  await reloadPage(app);
  await openWorld(app, 'Life');
  await app.waitFor(() => sessionShows('Welcome.'));

  // Dropped in while the program runs: the tab reads the folder when it opens.
  writePlugin(home, 'life', {
    name: 'Life',
    title: 'Life panel',
    html: '<button id="ping">Ping</button><p id="reply"></p>',
    js: `window.replies = [];
      client.plugin.onMessage((m) => { replies.push(m); client.text('reply', JSON.stringify(m)); });
      let n = 0;
      document.getElementById('ping').addEventListener('click', () => client.plugin.send({ ping: ++n }));`,
    lua: `Panel.on(function (m)
  Note('the panel says ' .. tostring(m.ping))
  Panel.send({ pong = m.ping })
end)
`,
  });
  const listed = (await invoke(app, 'list_plugins')).ok.plugins.find((p) => p.id === 'life');
  assert.deepEqual(listed.capabilities, ['echo']);

  await openPluginsTab();
  await app.waitFor(async () => (await switchOf('life')) === false);
  await app.execute(`document.querySelector(arguments[0] + ' .toggle input').click()`, [userRow('life')]);
  await app.waitFor(() => (storedWorld().approved_plugins ?? []).some((a) => a.id === 'life'));
  assert.deepEqual(storedWorld().approved_plugins, [
    { id: 'life', digest: listed.digest, version: '1.0', seen: { capabilities: ['echo'], author: 'Test', items: 0, scripts: true } },
  ]);
  await waitForText(app, '.plugin-warning', 'Life starts when you reconnect this world.');
  await closeSettings();

  // A reconnect starts it; its panel opens from the toolbar.
  await app.execute(`document.querySelector('.session-view:not([hidden]) .session-toolbar button[title="Disconnect"]').click()`);
  await app.waitFor(() => game.events.some((e) => e.connection === 0 && e.closed !== undefined));
  await clickText(app, '.session-view:not([hidden]) .session-toolbar button', 'Reconnect');
  await game.waitFor((e) => e.connection === 1);
  await app.waitFor(() => toolbarButton('Life panel'));
  await openPluginPanel(app, 'Life panel', 'life');

  // A click in the panel reaches Panel.on, and what its Panel.send answers comes back to the panel.
  await app.waitFor(() => inFrame(app, 'life', 'return Array.isArray(window.replies)'));
  await clickInFrame(app, 'life', '#ping');
  await app.waitFor(() => inFrame(app, 'life', `return document.getElementById('reply').textContent === '{"pong":1}'`));
  await app.waitFor(() => sessionShows('the panel says 1'));
  assert.deepEqual(await inFrame(app, 'life', 'return window.replies'), [{ pong: 1 }]);

  // Saved in the editor, with one line added to its script: a new digest, so the approval no longer holds.
  await openPluginsTab();
  // The user list can come a little after the bundled one that openPluginsTab waits for.
  await app.waitFor(() => clickText(app, `${userRow('life')} button`, 'Edit').then(() => true));
  await waitForText(app, '.modal-title', 'Editing Life');
  await clickInDialog('Editing Life', 'Script');
  await app.waitFor(() => app.execute(`return document.querySelector('.plugin-script .cm-content')?.textContent.includes('Panel.on') ?? false`));
  await app.execute(`document.querySelector('.plugin-script .cm-content').focus()`);
  await app.pressKeys(['\uE009', '\uE010']);
  await app.typeKeys('\uE007-- looked over');
  await app.waitFor(() => app.execute(`return document.querySelector('.plugin-script .cm-content').textContent.includes('-- looked over')`));
  await clickInDialog('Editing Life', 'Save');
  await app.waitFor(async () => !(await texts(app, '.modal-title')).includes('Editing Life'));
  await waitForText(app, '.plugin-warning',
    'Life has changed since you switched it on (now 1.0). Its contents changed, but not what it can do. It is not running. Switch it on again to accept it.');
  assert.equal(await switchOf('life'), false);
  const lua = readFileSync(join(home.dirs.HOME, 'Documents', 'Brask', 'Plugins', 'life', 'plugin.lua'), 'utf8');
  assert.match(lua, /Panel\.send\(\{ pong = m\.ping \}\)\nend\)\n+-- looked over/);
  assert.notEqual((await invoke(app, 'list_plugins')).ok.plugins.find((p) => p.id === 'life').digest, listed.digest);

  // The world's trigger, packaged, is a plugin of its own.
  await clickText(app, '.plugin-actions button', 'Package a plugin');
  await app.waitFor(() => app.execute(`return !!document.querySelector('[data-section=triggers] [data-pick="t-hunger"] .toggle input')`));
  await app.execute(`document.querySelector('[data-section=triggers] [data-pick="t-hunger"] .toggle input').click()`);
  await fill(app, 'Name', 'Hunger pack');
  await clickText(app, '.plugin-packager .plugin-actions button', 'Create plugin');
  await app.waitFor(async () => /^Hunger pack \S+ is packaged\. Go back to Plugins and switch it on for this world\.$/.test((await texts(app, '.pack-done'))[0] ?? ''));
  await clickText(app, '.plugin-packager .back-button', '← Plugins');
  await app.waitFor(async () => (await texts(app, '.plugin-list[data-list=user] .plugin-row b')).includes('Hunger pack'));
  const packed = (await invoke(app, 'list_plugins')).ok.plugins.find((p) => p.name === 'Hunger pack');
  assert.deepEqual(packed.rules.triggers.map((t) => [t.id, t.pattern, t.action]), [[hunger.id, hunger.pattern, hunger.action]]);
  assert.deepEqual(packed.targets, []);
  // New, and not approved anywhere yet.
  assert.equal(await switchOf(packed.id), false);
});
