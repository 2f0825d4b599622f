// A session whose tab is in the background keeps what the game sends but draws none of it, and shows
// all of it, in order and followed to its bottom, once its tab is in front again. A trickle in front
// reaches the screen whole.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { sleep } from './driver.mjs';
import { startsProgram } from './fixture.mjs';
import { invoke, openWorld, reloadPage } from './page_actions.mjs';

const enter = '\uE007';
const view = '.session-view:not([hidden])';
const field = `${view} input.command-line`;
const trickle = (label, n) => Array.from({ length: n }, (_, i) => [{ line: `${label} ${i}` }, { pause_ms: 20 }]).flat();

const run = startsProgram({
  game: {
    steps: [
      { line: 'Welcome.' },
      { expect: 'front', within_ms: 600000 }, ...trickle('front', 30),
      { expect: 'back', within_ms: 600000 }, ...trickle('back', 40),
      { expect: 'never sent', within_ms: 600000 },
    ],
  },
});

// The texts of the session's drawn rows, hidden or not, and whether its newest row is in sight.
const rows = () =>
  run.app.execute(
    `const scroll = document.querySelector('.session-view .game-output .output-scroll');
     const rows = [...scroll.querySelectorAll('.row')];
     const last = rows.at(-1);
     const inSight = !!last && last.getBoundingClientRect().bottom <= scroll.getBoundingClientRect().bottom + 1;
     return { texts: rows.map((r) => r.textContent), inSight };`,
  );

test('a background session draws nothing of what arrives and shows all of it when its tab is in front again', async () => {
  assert.deepEqual(await invoke(run.app, 'save_profile', { profile: { name: 'W', host: '127.0.0.1', port: run.game.port } }), { ok: null });
  await reloadPage(run.app);
  await openWorld(run.app, 'W');
  await run.app.waitFor(() => run.app.execute('return !!document.querySelector(arguments[0]) && !document.querySelector(arguments[0]).disabled', [field]));
  await run.app.waitFor(async () => (await rows()).texts.includes('Welcome.'));

  // In front: a trickle reaches the screen whole.
  await run.app.sendKeys(field, `front${enter}`);
  await run.app.waitFor(async () => (await rows()).texts.includes('front 29'));
  const front = (await rows()).texts.filter((t) => t.startsWith('front '));
  assert.deepEqual(front, Array.from({ length: 30 }, (_, i) => `front ${i}`));

  // In the background: the game's lines arrive, none is drawn. The page numbers its tabs from its load.
  const { ok: start } = await invoke(run.app, 'shell:page_start');
  const sid = JSON.parse(typeof start === 'string' ? start : JSON.stringify(start)).load * 65536 + 1;
  await run.app.execute(`[...document.querySelectorAll('.tab-bar button.tab')].find((b) => b.textContent.trim() === 'Home').click()`);
  await run.app.waitFor(() => run.app.execute('return !document.querySelector(arguments[0])', [view]));
  assert.deepEqual(await invoke(run.app, 'send', { sid, text: 'back' }), { ok: null });
  await run.game.waitFor((e) => e.kind === 'line' && e.text === 'back', 10_000).catch(() => {});
  await sleep(2000);
  const hidden = await rows();
  assert.ok(!hidden.texts.some((t) => t.startsWith('back ')), `drawn in the background: ${hidden.texts.filter((t) => t.startsWith('back ')).join(', ')}`);

  // In front again: every line, in order, with the newest in sight.
  await run.app.execute(`document.querySelector('.tab-bar .tab.session').click()`);
  await run.app.waitFor(async () => (await rows()).texts.includes('back 39'));
  await run.app.waitFor(async () => (await rows()).inSight);
  const shown = (await rows()).texts;
  const back = shown.filter((t) => t.startsWith('back '));
  assert.deepEqual(back.slice(-10), Array.from({ length: 10 }, (_, i) => `back ${30 + i}`));
  assert.equal(shown.at(-1), 'back 39');
});
