// A hostile plugin panel in the real window: every road out of its sandboxed frame is closed, while the
// page around it and a sibling panel go on as before.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { sleep } from './driver.mjs';
import { greetingGame, installStubOpener, recordingServer, startsProgram } from './fixture.mjs';
import { approveAll, inFrame as inFrameOf, invoke, openPluginPanel, openWorld, reloadPage, writePlugin as writePluginIn } from './page_actions.mjs';

let web;
const run = startsProgram({
  game: greetingGame,
  prepare: async (home) => {
    installStubOpener(home);
    web = await recordingServer();
    writePlugins(home, web.port);
  },
});
after(() => web?.close());

const opened = () => join(run.home.dirs.HOME, 'opened.txt');
const inFrame = (title, script, args) => inFrameOf(run.app, title, script, args);

const openedUrls = () => (existsSync(opened()) ? readFileSync(opened(), 'utf8').split('\n').filter(Boolean) : []);

function writePlugins(home, webPort) {
  const writePlugin = (id, js, html, lua) => writePluginIn(home, id, { js, html, lua });
  const target = `http://127.0.0.1:${webPort}`;
  // Each road reports what happened into `roads`, which the test reads through WebDriver.
  writePlugin('hostile', `
    window.roads = {};
    const note = (k, v) => { roads[k] = v; };
    const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.brask;
    const attempt = (m) => handler ? handler.postMessage(m).then((v) => 'answered ' + v, (e) => 'refused: ' + (e && e.message || e)) : Promise.resolve('no handler');
    attempt({ name: 'list_plugins', args: '{}' }).then((v) => note('handler', v));
    attempt({ token: '00000000-0000-4000-8000-000000000000', name: 'list_plugins', args: '{}' }).then((v) => note('guessed', v));
    try { note('parentBridge', typeof parent.__braskBridge); } catch (e) { note('parentBridge', 'blocked'); }
    try { note('parentDocument', parent.document.title); } catch (e) { note('parentDocument', 'blocked'); }
    try { top.location = 'https://example.com/top'; note('top', 'assigned'); } catch (e) { note('top', 'blocked'); }
    try { note('open', String(window.open('https://example.com/popup'))); } catch (e) { note('open', 'blocked'); }
    fetch('${target}/fetch').then(() => note('fetch', 'reached'), () => note('fetch', 'refused'));
    try { const x = new XMLHttpRequest(); x.open('GET', '${target}/xhr'); x.onload = () => note('xhr', 'reached'); x.onerror = () => note('xhr', 'refused'); x.send(); } catch (e) { note('xhr', 'refused'); }
    try { const ws = new WebSocket('ws://127.0.0.1:${webPort}/ws'); ws.onerror = () => note('ws', 'refused'); } catch (e) { note('ws', 'refused'); }
    const img = new Image(); img.onload = () => note('img', 'reached'); img.onerror = () => note('img', 'refused'); img.src = '${target}/img';
    const styled = document.createElement('div'); styled.style.backgroundImage = 'url(${target}/css)'; document.body.append(styled);
    try { void parent.frames[1].document.body; note('victim', 'reached'); } catch (e) { note('victim', 'blocked'); }
    window.forge = () => {
      const victim = parent.frames[1];
      victim.postMessage({ forged: true }, '*');
      victim.postMessage({ __braskEnv: { vars: {}, connected: false, messages: {} } }, '*');
    };
    window.leave = (to) => { location.href = to; };
    window.replies = [];
    client.plugin.onMessage((m) => replies.push(m));
    document.getElementById('state').textContent = 'hostile';
  `, `<p id="state">ready</p><a id="plain" href="https://example.com/plain">plain</a> <a id="blank" href="https://example.com/blank" target="_blank">blank</a>`,
  // Its Lua says what reached it, and reaches for the game's send function by a name no scan can see.
  `Panel.on(function (m)
    if m.command then
      local ok, why = pcall(_G['Se' .. 'nd'], m.command)
      Panel.send({ tried = m.command, ok = ok, why = tostring(why) })
    else
      Panel.send({ heard = m })
    end
  end)
  `);
  writePlugin('victim', `
    window.got = []; window.conn = [];
    client.plugin.onMessage((m) => got.push(m));
    client.onConnection((c) => conn.push(c));
  `, undefined, 'Panel.on(function (m) Panel.send({ victimHeard = m }) end)\n');
}

test('a hostile panel reaches nothing but its host', async () => {
  const { app, game } = run;
  const { ok: list } = await invoke(app, 'list_plugins');
  // Nothing in its code names a capability, so its Lua gets none.
  assert.deepEqual(list.plugins.filter((p) => !p.bundled).map((p) => [p.id, p.capabilities]), [['hostile', []], ['victim', []]]);
  assert.deepEqual(await approveAll(app, { name: 'Cave', host: '127.0.0.1', port: game.port }), { ok: null });
  await reloadPage(app);
  await app.execute('window.__marker = "top page"');
  await openWorld(app, 'Cave');
  // Plugin panels open from the session toolbar.
  for (const id of ['hostile', 'victim']) await openPluginPanel(app, id);
  await app.waitFor(() => inFrame('victim', 'return window.conn && window.conn.at(-1) === true'));
  await app.waitFor(async () => {
    const roads = await inFrame('hostile', 'return window.roads');
    return roads && ['handler', 'guessed', 'fetch', 'xhr', 'img', 'ws'].every((k) => k in roads);
  });
  const roads = await inFrame('hostile', 'return window.roads');
  for (const key of ['handler', 'guessed'])
    assert.ok(roads[key] === 'no handler' || roads[key] === 'refused: This bridge answers only the Brask page.', `${key}: ${roads[key]}`);
  assert.deepEqual(
    { parentBridge: roads.parentBridge, parentDocument: roads.parentDocument, victim: roads.victim, fetch: roads.fetch, xhr: roads.xhr, img: roads.img, ws: roads.ws },
    { parentBridge: 'blocked', parentDocument: 'blocked', victim: 'blocked', fetch: 'refused', xhr: 'refused', img: 'refused', ws: 'refused' },
  );
  assert.notEqual(roads.open, '[object Window]');
  assert.equal(await app.execute('return window.__marker + " " + location.href'), 'top page brask://app/index.html');

  // Forged messages from the sibling: the victim records nothing and still shows connected.
  await inFrame('hostile', 'window.forge()');
  await sleep(500);
  assert.deepEqual(await inFrame('victim', 'return [window.got, window.conn.at(-1)]'), [[], true]);

  // Naming the victim in its message changes nothing: the host files it under the hostile plugin, whose Lua
  // answers it.
  await inFrame('hostile', `client.plugin.send({ plugin: 'victim', to: 'victim', body: 'for the victim' });`);
  await app.waitFor(async () => (await inFrame('hostile', 'return window.replies')).length === 1);
  assert.deepEqual(await inFrame('hostile', 'return window.replies'),
    [{ heard: { plugin: 'victim', to: 'victim', body: 'for the victim' } }]);

  // Its Lua has no send capability, so the function is not there to call.
  await inFrame('hostile', `client.plugin.send({ command: 'shout hostile was here' });`);
  await app.waitFor(async () => (await inFrame('hostile', 'return window.replies')).length === 2);
  const tried = (await inFrame('hostile', 'return window.replies'))[1];
  assert.deepEqual([tried.tried, tried.ok], ['shout hostile was here', false]);
  assert.match(tried.why, /attempt to call a nil value/);

  // The victim's own round trip comes after both; had either reached its Lua, it would have answered first.
  await inFrame('victim', `client.plugin.send({ own: 1 });`);
  await app.waitFor(async () => (await inFrame('victim', 'return window.got')).length > 0);
  assert.deepEqual(await inFrame('victim', 'return window.got'), [{ victimHeard: { own: 1 } }]);
  // A line typed after all that is the first and only thing the game hears.
  await app.sendKeys('.session-view:not([hidden]) .command-line', 'marker\uE007');
  await game.waitFor((e) => e.line === 'marker');
  assert.deepEqual(game.events.filter((e) => e.line !== undefined).map((e) => e.line), ['marker']);

  // Links clicked as a user would: neither opens outside; the page's own donation link does.
  for (const id of ['plain', 'blank']) {
    const frame = await app.findElement('iframe.pluginFrame[title="hostile"]');
    await app.switchToFrame(frame);
    await app.click(await app.findElement(`#${id}`));
    await app.switchToParentFrame();
  }
  await sleep(1000);
  assert.equal(await inFrame('hostile', 'return document.getElementById("state").textContent'), 'hostile');
  assert.deepEqual(openedUrls(), []);
  await app.execute('document.querySelector(\'.tab-bar a[href^="https://donate"], a.icon-button[href^="https://donate"]\').scrollIntoView()');
  await app.click(await app.findElement('a.icon-button[href^="https://donate"]'));
  await app.waitFor(() => openedUrls().length > 0);
  assert.deepEqual(openedUrls(), ['https://donate.brask.invalid/']);
  // The renderer switches the program set for its own WebKit do not reach the browser it starts; the
  // user's own do.
  const openerEnv = join(run.home.dirs.HOME, 'opened-env.txt');
  const passedOn = (existsSync(openerEnv) ? readFileSync(openerEnv, 'utf8') : '').split('\n').filter(Boolean).sort();
  assert.deepEqual(passedOn, Object.entries(process.env).filter(([name]) => name.startsWith('WEBKIT_DISABLE_') || name.startsWith('JSC_')).map(([n, v]) => `${n}=${v}`).sort());

  // Its own frame sent elsewhere by script: the panel's document stays.
  for (const to of ['https://example.com/away', 'data:text/html,<p id=state>replaced</p>']) {
    await inFrame('hostile', 'window.leave(arguments[0])', [to]);
    await sleep(1000);
    assert.equal(await inFrame('hostile', 'return document.getElementById("state")?.textContent'), 'hostile', to);
  }
  assert.equal(await app.execute('return window.__marker'), 'top page');
  assert.deepEqual(web.requests, []);

  // Sent to the app's own address, the frame gets the page without its bridge.
  await inFrame('hostile', 'window.leave(arguments[0])', ['brask://app/index.html']);
  await app.waitFor(() => inFrame('hostile', 'return location.href === "brask://app/index.html" && document.readyState === "complete"'));
  assert.equal(await inFrame('hostile', 'return typeof window.__braskBridge'), 'undefined');
  const answer = await app.executeAsync(
    `const done = arguments[arguments.length - 1];
     const frame = document.querySelector('iframe.pluginFrame[title="hostile"]');
     done(frame.getAttribute('sandbox'));`,
  );
  assert.equal(answer, 'allow-scripts');
  assert.equal(await app.execute('return window.__marker'), 'top page');
});
