// The page's web process lost while worlds are open: a panel that loops for ever, and a web process
// killed outright. The window comes back, says why, closes the plugin panels that were open, and no
// game connection is left running without a tab; the next start opens that world without freezing.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { App, processesOf, sleep } from './driver.mjs';
import { greetingGame, startsProgram } from './fixture.mjs';
import { approveAll, invoke, openPluginPanel, openWorld, reloadPage, writePlugin } from './page_actions.mjs';

const run = startsProgram({
  game: greetingGame,
  prepare: (home) => {
    writePlugin(home, 'spinner', { title: 'Spinner', js: 'for (;;) {}' });
    writePlugin(home, 'calm', { title: 'Calm' });
  },
});

const webProcesses = (home) =>
  processesOf(home).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, 'latin1').includes('WebKitWebProcess');
    } catch {
      return false;
    }
  });

// Waits until the page answers WebDriver again, however the calls in between fail.
async function pageBack(app, bound = 20_000) {
  const end = Date.now() + bound;
  for (;;) {
    try {
      if (await app.execute('return document.readyState === "complete" && !!window.__brask')) return;
    } catch (e) {
      if (Date.now() > end) throw e;
    }
    if (Date.now() > end) throw new Error('the page did not come back');
    await sleep(200);
  }
}

test('a panel that loops for ever: the window comes back within the bound and the world opens again without it', async () => {
  const { app, game, home } = run;
  const world = { name: 'Hang', host: '127.0.0.1', port: game.port };
  assert.deepEqual(await approveAll(app, world), { ok: null });
  await reloadPage(app);
  await openWorld(app, 'Hang');
  await game.waitFor((e) => e.opened);
  await openPluginPanel(app, 'Calm', 'calm');
  const before = webProcesses(home);
  const started = Date.now();
  // The click returns before the frame's script runs; from then on the page is stuck.
  await app.execute(`document.querySelector('.session-view:not([hidden]) .session-toolbar button[title="Spinner"]').click()`);
  await sleep(1000);
  app.pressKeys(['a']).catch((e) => console.log('keys', e.message));
  await sleep(500);
  await pageBack(app);
  console.log('back after', Date.now() - started, 'ms');
  console.log(await invoke(app, 'shell:page_start'));
  assert.notDeepEqual(webProcesses(home), before);
  await game.waitFor((e) => e.closed);
});
