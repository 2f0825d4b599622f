// Panels whose HTML carries a meta refresh, in the real window: the frame leaves its document only for the
// app's own address (where there is no bridge), and nothing reaches an outside server. Two guards stand in
// the way, the page's own frame-src and the shell's navigation policy, and either alone holds: what this
// shows is that the window as a whole holds, whichever refuses first.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { sleep } from './driver.mjs';
import { greetingGame, recordingServer, startsProgram } from './fixture.mjs';
import { approveAll, inFrame, openPluginPanel, openWorld, reloadPage, writePlugin } from './page_actions.mjs';

let web;
const run = startsProgram({
  game: greetingGame,
  prepare: async (home) => {
    web = await recordingServer('<p id="state">replaced</p>', 'text/html');
    writePlugins(home, web.port);
  },
});
after(() => web?.close());

const replaced = encodeURIComponent('<p id="state">replaced</p>');
// Plugin id and where its panel's meta refresh sends the frame; the app's own page comes last, as the
// sign that refreshes do fire in a panel.
const targets = (port) => [
  ['to-web', `http://127.0.0.1:${port}/refresh`],
  ['to-https', 'https://example.com/refresh'],
  ['to-data', `data:text/html,${replaced}`],
  ['to-script', "javascript:document.getElementById('state').textContent='replaced'"],
  ['to-blob', 'blob: (made by the panel)'],
  ['to-app', 'brask://app/index.html'],
];

function writePlugins(home, port) {
  for (const [id, url] of targets(port).filter(([id]) => id !== 'to-blob'))
    writePlugin(home, id, {
      html: `<meta http-equiv="refresh" content="0;url=${url}"><p id="state">ready</p>`,
      js: `document.getElementById('state').textContent = 'kept';`,
    });
  // A blob: address exists only once the panel has made it, so this refresh is written by the panel's script.
  writePlugin(home, 'to-blob', {
    js: `document.getElementById('state').textContent = 'kept';
      const url = URL.createObjectURL(new Blob([decodeURIComponent('${replaced}')], { type: 'text/html' }));
      const refresh = document.createElement('meta');
      refresh.httpEquiv = 'refresh';
      refresh.content = '0;url=' + url;
      document.head.append(refresh);`,
  });
}

test('a meta refresh takes a panel nowhere the navigation policy refuses', async () => {
  const { app, game } = run;
  assert.deepEqual(await approveAll(app, { name: 'Refresh', host: '127.0.0.1', port: game.port }), { ok: null });
  await reloadPage(app);
  await app.execute('window.__marker = "top page"');
  await openWorld(app, 'Refresh');
  const ids = targets(0).map(([id]) => id);
  for (const id of ids) await openPluginPanel(app, id);

  await app.waitFor(() => inFrame(app, 'to-app', 'return location.href === "brask://app/index.html" && document.readyState === "complete"'));
  // The others loaded first, and a refresh of no delay fires once loading ends.
  await sleep(1000);
  const stayed = [];
  for (const id of ids.slice(0, -1))
    stayed.push([id, await inFrame(app, id, 'return location.href + " " + document.getElementById("state")?.textContent')]);
  assert.deepEqual(stayed, ids.slice(0, -1).map((id) => [id, 'about:srcdoc kept']));
  assert.deepEqual(web.requests, []);

  // The app's own page in a sandboxed frame: no bridge, and the handler does not answer it.
  assert.equal(await inFrame(app, 'to-app', 'return typeof window.__braskBridge'), 'undefined');
  await inFrame(app, 'to-app', `
    const handler = window.webkit?.messageHandlers?.brask;
    window.__tried = 'pending';
    if (!handler) window.__tried = 'no handler';
    else handler.postMessage({ name: 'list_plugins', args: '{}' }).then((v) => { window.__tried = 'answered ' + v; },
      (e) => { window.__tried = 'refused: ' + (e?.message ?? e); });`);
  await app.waitFor(async () => (await inFrame(app, 'to-app', 'return window.__tried')) !== 'pending');
  assert.match(await inFrame(app, 'to-app', 'return window.__tried'), /^(no handler|refused: This bridge answers only the Brask page\.)$/);
  assert.equal(await app.execute('return window.__marker + " " + location.href'), 'top page brask://app/index.html');
  assert.deepEqual(await app.execute(`return [...document.querySelectorAll('iframe.pluginFrame')].map((f) => f.getAttribute('sandbox'))`),
    ids.map(() => 'allow-scripts'));
});
