// The program keeps no copy of the text it has shown: about 50 MB of game text through a session in the real
// window, and the program's own anonymous memory (where every delivery to the page is built) stays where it was
// once the page's rows are at their cap. It measures memory, never time: the game sends each two megabytes only
// when the test asks for them, once those before are on screen, so what waits on the way stays the same however
// slowly a loaded machine goes.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { processesOf } from './driver.mjs';
import { startsProgram } from './fixture.mjs';
import { invoke, openWorld, reloadPage } from './page_actions.mjs';

const view = '.session-view:not([hidden])';
const field = `${view} input.command-line`;
const enter = '\uE007';

// Chunks of 512 lines of about 4,000 characters in seven colours: two megabytes each.
const chunks = 25;
// Chunks before the baseline: 2,048 lines, four times the page's rows at the cap set below.
const warmChunks = 4;
const lineText = (k, i) => `${k}.${i}: \x1b[1;${31 + (i % 7)}m${'a wall of text from the game '.repeat(70)}\x1b[0m and \x1b[32m${'more words '.repeat(170)}\x1b[0m`;
const chunkText = (k) => Array.from({ length: 512 }, (_, i) => `${lineText(k, i)}\r\n`).join('') + `Chunk ${k} done.\r\n`;
const steps = [{ line: 'Welcome.' }];
for (let k = 0; k < chunks; k++) steps.push({ expect: `more ${k}`, within_ms: 600_000 }, { send: chunkText(k) });
steps.push({ expect: 'never sent', within_ms: 600_000 });
const allowedMb = 5;

const run = startsProgram({
  game: { steps },
  // A sanitised program holds every freed block in its quarantine (256 MB by default) before using it again,
  // which would look like growth; without one, freed memory comes back as a plain program's does. A plain
  // program ignores the variable.
  env: () => ({ ASAN_OPTIONS: [process.env.ASAN_OPTIONS, 'quarantine_size_mb=0', 'thread_local_quarantine_size_kb=0'].filter(Boolean).join(':') }),
});

// The program's own process: its command line is the binary, not one of WebKit's.
function programPid(home) {
  for (const pid of processesOf(home)) {
    try {
      const cmd = readFileSync(`/proc/${pid}/cmdline`, 'latin1').split('\0')[0];
      if (!cmd.includes('WebKit') && cmd.endsWith('brask')) return pid;
    } catch {}
  }
  throw new Error('the program is not running');
}
const anonymousMb = (pid) => Number(/^Anonymous:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))[1]) / 1024;

const lastRow = () =>
  run.app.execute(
    `const rows = document.querySelectorAll(arguments[0] + ' .game-output .output-scroll .row');
     return rows.length ? rows[rows.length - 1].textContent.trim() : '';`,
    [view],
  );

test('50 MB of game text through a session leave the program\'s anonymous memory where it was once the rows are at their cap', async (t) => {
  const { app, game } = run;
  // The page's smallest cap, so it is reached within the first chunks.
  const { ok: settings } = await invoke(app, 'get_settings');
  assert.deepEqual(await invoke(app, 'save_settings', { settings: { ...settings, scrollback_lines: 500 } }), { ok: null });
  assert.deepEqual(await invoke(app, 'save_profile', { profile: { name: 'Wall', host: '127.0.0.1', port: game.port } }), { ok: null });
  await reloadPage(app);
  await openWorld(app, 'Wall');
  await app.waitFor(async () => (await lastRow()) === 'Welcome.');
  const pid = programPid(app.home);

  let baseline = null;
  for (let k = 0; k < chunks; k++) {
    await app.sendKeys(field, `more ${k}${enter}`);
    await app.waitFor(async () => (await lastRow()) === `Chunk ${k} done.`, 600_000);
    if (k === warmChunks - 1) baseline = anonymousMb(pid);
  }
  const end = anonymousMb(pid);
  const shown = (chunks - warmChunks) * 2;
  t.diagnostic(`anonymous memory ${baseline.toFixed(1)} MB after ${warmChunks * 2} MB, ${end.toFixed(1)} MB after ${shown} MB more`);
  assert.ok(
    end - baseline < allowedMb,
    `the program's anonymous memory grew from ${baseline.toFixed(1)} MB to ${end.toFixed(1)} MB while ${shown} MB of text were shown`,
  );
});

// Rows trimmed from the scroll-back are old garbage that only a full collection frees, and the engine's own
// timer for those can stop; the page has its own call for one (the web process extension's `braskCollect`).
// Objects that only weak references reach are gone once the collection the page asked for has run.
test('the page can ask for a full collection of its heap, which frees what nothing holds', async () => {
  const { app } = run;
  assert.equal(await app.execute('return typeof window.braskCollect'), 'function');
  await app.execute(
    `window.__weak = [];
     for (let i = 0; i < 1000; i++) window.__weak.push(new WeakRef({ i, text: 'garbage ' + i }));
     // Asked from a later task: a weak reference's object lives at least to the end of the task that made it.
     setTimeout(() => window.braskCollect(), 0);`,
  );
  await app.waitFor(() => app.execute('return window.__weak.filter((w) => w.deref() !== undefined).length < 10'), 120_000);
});
