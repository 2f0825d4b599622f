// Huge grapheme clusters in the real window: the game sends a line of 1,000,000 zero-width joiners,
// then a line of "a" followed by 300,000 combining acute accents (U+0301), then a short line. The page
// records its frames by requestAnimationFrame from the command that asks for them until the short line
// is on screen. Reports the longest gap between frames and the processor time the web process and the
// program spent, for the pair, each line alone, and a short line as the floor a loaded machine gives
// (on a busy machine the gaps grow with the load; the processor times much less). Needs `make build`
// (or BRASK_BINARY); run by hand:
//   xvfb-run -a -s "-screen 0 1280x800x24" node bench/window/odd_text.mjs
// BENCH_SCENES=quiet,both runs only those scenes.
import { readFileSync } from 'node:fs';
import { App, makeHome, processesOf } from '../../tests/e2e/driver.mjs';
import { Game } from '../../tests/e2e/game.mjs';
import { invoke, openWorld } from '../../tests/e2e/page_actions.mjs';

const joiners = '\u200d'.repeat(1_000_000);
const accents = 'a' + '\u0301'.repeat(300_000);
const view = '.session-view:not([hidden])';

const scenes = [
  ['quiet', ['A short line.']],
  ['both', [joiners, accents]],
  ['joiners alone', [joiners]],
  ['accents alone', [accents]],
];

// BENCH_SCENES picks scenes by name, comma-separated ("quiet,both").
const picked = process.env.BENCH_SCENES?.split(',');
if (picked) scenes.splice(0, scenes.length, ...scenes.filter(([name]) => picked.includes(name)));

const steps = [];
for (const [name, lines] of scenes) {
  steps.push({ expect: name, within_ms: 600000 });
  for (const line of lines) steps.push({ line });
  steps.push({ line: `end of ${name}` });
}
steps.push({ expect: 'never sent', within_ms: 600000 });

// Processor seconds so far of the web processes and of the program, by name.
function cpu(home) {
  const out = { web: 0, program: 0 };
  for (const pid of processesOf(home.dirs.HOME)) {
    try {
      const name = readFileSync(`/proc/${pid}/comm`, 'latin1').trim();
      const fields = readFileSync(`/proc/${pid}/stat`, 'latin1').split(') ')[1].split(' ');
      const seconds = (Number(fields[11]) + Number(fields[12])) / 100;
      if (name.startsWith('WebKitWebProces')) out.web += seconds;
      else if (name === 'brask') out.program += seconds;
    } catch {
      // gone
    }
  }
  return out;
}

const home = makeHome();
const game = await Game.start({ steps });
let app;
try {
  app = await App.start(home);
  await app.setTimeouts(600_000);
  await invoke(app, 'save_profile', { profile: { name: 'Odd', host: '127.0.0.1', port: game.port } });
  await app.execute('location.reload()');
  await app.waitFor(() => app.execute('return document.readyState === "complete" && !!window.__brask'));
  await openWorld(app, 'Odd');
  await game.waitFor((e) => e.opened);
  await app.waitFor(() => app.execute(`return !document.querySelector(arguments[0] + ' input.command-line').disabled`, [view]));
  for (const [name] of scenes) {
    await app.execute(
      `const [view, last] = arguments;
       const record = { frames: [], seenAt: null };
       window.__odd = record;
       const tick = (now) => {
         record.frames.push(now);
         const rows = document.querySelectorAll(view + ' .game-output .output-scroll .row');
         for (let i = rows.length - 1; i >= 0 && i >= rows.length - 4; i--)
           if (rows[i].textContent === last) record.seenAt = now;
         if (record.seenAt === null) requestAnimationFrame(tick);
       };
       requestAnimationFrame(tick);`,
      [view, `end of ${name}`],
    );
    const before = cpu(home);
    // The command line can be drawn anew while the page catches up: find it again until the keys land.
    await app.waitFor(async () => {
      await app.sendKeys(`${view} input.command-line`, `${name}\uE007`);
      return true;
    }, 600_000);
    await app.waitFor(() => app.execute('return window.__odd.seenAt !== null'), 600_000);
    const after = cpu(home);
    const { frames } = await app.execute('return window.__odd');
    const gaps = frames.slice(1).map((t, i) => t - frames[i]);
    console.log(`${name}: ${frames.length} frames in ${(frames.at(-1) - frames[0]).toFixed(0)} ms, worst gap between frames ` +
      `${Math.max(...gaps).toFixed(0)} ms; processor ${(after.web - before.web).toFixed(2)} s web process, ` +
      `${(after.program - before.program).toFixed(2)} s program`);
    // The next scene starts on a fresh screen, as a later visit would.
    await app.execute(`document.querySelector(arguments[0] + ' .game-output .output-scroll')?.scrollTo(0, 1e9)`, [view]);
  }
} finally {
  await app?.stop();
  game.stop();
  home.remove();
}
