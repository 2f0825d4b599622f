// Disconnect means disconnected, also while the game has stopped reading what the player sends: the tab
// says so at once and the world is never connected again behind the player's back.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { sleep } from './driver.mjs';
import { startsProgram } from './fixture.mjs';
import { invoke, openWorld, reloadPage, texts, waitForText } from './page_actions.mjs';

const enter = '\uE007';
const view = '.session-view:not([hidden])';
const field = `${view} input.command-line`;
const rows = `${view} .game-output .row`;
// Past the 30 s a stuck write is allowed, and the first step of the back-off after it.
const noReconnectWindowMs = 40_000;

// The game greets, then reads nothing more: the player's commands pile up in the socket buffers.
const run = startsProgram({ game: { steps: [{ line: 'Welcome.' }, { stop_reading: true }] } });

test('Disconnect while a write is stuck says "Disconnected." without waiting on the write, and never reconnects', async () => {
  // Each firing sends 4 MB, more than the loopback buffers take in a few firings.
  const flood = { id: 'a1', name: 'Flood', pattern: '^flood$', enabled: true, action: { kind: 'code', source: "for i = 1, 1000 do Send(string.rep('x', 4000)) end" } };
  const world = { name: 'Deaf', host: '127.0.0.1', port: run.game.port, auto_reconnect: true, aliases: [flood] };
  assert.deepEqual(await invoke(run.app, 'save_profile', { profile: world }), { ok: null });
  await reloadPage(run.app);
  await openWorld(run.app, 'Deaf');
  await waitForText(run.app, rows, 'Welcome.');
  for (let i = 0; i < 5; i++) await run.app.sendKeys(field, `flood${enter}`);
  // Long enough for the loop to be well inside a write the game never takes.
  await sleep(1500);

  const pressed = Date.now();
  await run.app.execute(`document.querySelector(arguments[0] + ' .session-toolbar button[aria-label="Disconnect"]').click()`, [view]);
  await run.app.waitFor(async () => (await texts(run.app, `${rows}.note`)).includes('Disconnected.'), 25_000);
  const took = Date.now() - pressed;
  // A loop that waited on the write would say nothing before the stuck write's 30 s run out; anything well
  // short of that, however slow the machine, did not wait on it.
  assert.ok(took < 25_000, `"Disconnected." came ${took} ms after the press`);

  await sleep(noReconnectWindowMs);
  assert.equal(run.game.events.filter((e) => e.opened).length, 1, 'the game saw one connection');
  const notes = await texts(run.app, `${rows}.note`);
  assert.deepEqual(notes.filter((t) => t === 'Reconnecting...' || t.startsWith('Disconnected from')), []);
  assert.ok((await texts(run.app, `${view} .session-toolbar button`)).includes('Reconnect'));
});
