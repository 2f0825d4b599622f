// The game output keeps following its bottom while long lines arrive, as from a game that leaves
// paragraph wrapping to the client: nobody scrolls, so the view must never stop following, and once a
// batch has been drawn its newest row's bottom is in sight.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { startsProgram } from './fixture.mjs';
import { invoke, openWorld, reloadPage, texts } from './page_actions.mjs';

const enter = '\uE007';
const view = '.session-view:not([hidden])';
const field = `${view} input.command-line`;

// Lines of words, so they wrap as prose does; each starts with its run and number.
const words = 'the quick brown fox jumps over the lazy dog while a cold wind blows ';
const text = (run, i, length) => {
  const head = `R${run}-${i}: `;
  return head + words.repeat(Math.ceil(length / words.length)).slice(0, length - head.length);
};
const sizes = [
  { count: 60, length: 500 },
  { count: 20, length: 3000 },
  { count: 4, length: 8000 },
  { count: 2, length: 20000 },
];
const runsEach = 3;
const runs = Array.from({ length: sizes.length * runsEach }, (_, r) => sizes[r % sizes.length]);

const steps = [{ line: 'Welcome.' }];
runs.forEach(({ count, length }, r) => {
  steps.push({ expect: `go ${r}`, within_ms: 600000 });
  for (let i = 0; i < count; i++) steps.push({ line: text(r, i, length) });
});
// After the runs, while the user reads back: one more short batch.
steps.push({ expect: `go ${runs.length}`, within_ms: 600000 }, { line: 'one' }, { line: 'two' });

const run = startsProgram({ game: { steps } });

// Watches every frame of the visible game output: whether the jump button showed, and how often.
const watch = () =>
  run.app.execute(`
    const log = (window.__follow = { frames: 0, lost: 0, stop: false });
    const frame = () => {
      if (log.stop) return;
      const out = document.querySelector(arguments[0] + ' .game-output');
      if (out) {
        log.frames++;
        if (out.querySelector('.jump-bottom')) log.lost++;
      }
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);`, [view]);

// Where the newest row's bottom lies against the bottom of the scroll area, in pixels (0 or less: in sight).
const bottomGap = () =>
  run.app.execute(
    `const scroll = document.querySelector(arguments[0] + ' .game-output .output-scroll');
     const rows = scroll.querySelectorAll('.row');
     const last = rows[rows.length - 1];
     return { text: last.textContent.slice(0, 12), gap: last.getBoundingClientRect().bottom - scroll.getBoundingClientRect().bottom };`,
    [view],
  );

async function playRuns(tab) {
  await run.app.waitFor(() => run.app.execute('return !!document.querySelector(arguments[0])', [field]));
  await run.app.waitFor(async () => (await bottomGap()).text.startsWith('Welcome.'));
  for (let r = 0; r < runs.length; r++) {
    const { count } = runs[r];
    await watch();
    await run.app.sendKeys(field, `go ${r}${enter}`);
    const head = `R${r}-${count - 1}:`;
    await run.app.waitFor(async () => (await bottomGap()).text.startsWith(head));
    // Settled: the newest row's bottom comes into sight within a few frames of being drawn.
    await run.app.waitFor(async () => (await bottomGap()).gap <= 1, 5000).catch(() => {});
    const { gap } = await bottomGap();
    const seen = await run.app.execute('window.__follow.stop = true; return window.__follow');
    const label = `${tab}, run ${r} (${count} lines of ${runs[r].length})`;
    assert.ok(seen.frames > 0, `${label}: frames were watched`);
    assert.equal(seen.lost, 0, `${label}: the view stopped following in ${seen.lost} of ${seen.frames} frames`);
    assert.ok(gap <= 1, `${label}: the newest row ends ${gap} px below the visible area`);
  }
}

test('long lines never stop the output following its bottom, in a first and a later tab', async () => {
  for (const name of ['First', 'Later'])
    assert.deepEqual(await invoke(run.app, 'save_profile', { profile: { name, host: '127.0.0.1', port: run.game.port } }), { ok: null });
  await reloadPage(run.app);
  await openWorld(run.app, 'First');
  await playRuns('the first tab');
  await openWorld(run.app, 'Later');
  await playRuns('a later tab');

  // The user's own wheel still leaves the bottom, and what comes meanwhile is counted.
  const box = await run.app.execute(
    `const r = document.querySelector(arguments[0] + ' .game-output .output-scroll').getBoundingClientRect();
     return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`,
    [view],
  );
  await run.app.wheel(box.x, box.y, -600);
  await run.app.waitFor(async () => (await texts(run.app, `${view} .jump-bottom`)).includes('Jump to bottom ↓'));
  await run.app.sendKeys(field, `go ${runs.length}${enter}`);
  await run.app.waitFor(async () => (await texts(run.app, `${view} .jump-bottom`)).includes('3 new lines ↓'));
});
