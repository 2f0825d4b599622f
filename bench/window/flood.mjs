// The session view in the real window under a flood: the loopback game server sends 10,000 coloured
// lines a second for 10 s into a live tab, and the page records its frames by requestAnimationFrame.
// Reports the frame intervals (median, p95, longest) and how long after the flood's end its last line
// was on screen. Needs `make build`; run by hand:
//   xvfb-run -a -s "-screen 0 1280x800x24" node bench/window/flood.mjs
// BENCH_SECONDS sets the flood's length (10 by default).
import { App, makeHome } from '../../tests/e2e/driver.mjs';
import { Game } from '../../tests/e2e/game.mjs';
import { invoke, openWorld } from '../../tests/e2e/page_actions.mjs';

const seconds = Number(process.env.BENCH_SECONDS ?? 10);
const perStep = 100;
const stepMs = 10;
const lastLine = 'End of the flood.';
const view = '.session-view:not([hidden])';

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];

const steps = [{ expect: 'go', within_ms: 120000 }];
for (let i = 0; i < (seconds * 1000) / stepMs; i++) steps.push({ flood: perStep, coloured: true }, { pause_ms: stepMs });
steps.push({ line: lastLine });

const home = makeHome();
const game = await Game.start({ steps });
let app;
try {
  app = await App.start(home);
  await app.setTimeouts(180_000);
  await invoke(app, 'save_profile', { profile: { name: 'Flood', host: '127.0.0.1', port: game.port } });
  await app.execute('location.reload()');
  await app.waitFor(() => app.execute('return document.readyState === "complete" && !!window.__brask'));
  await openWorld(app, 'Flood');
  await game.waitFor((e) => e.opened);
  await app.waitFor(() => app.execute(`return !document.querySelector(arguments[0] + ' input.command-line').disabled`, [view]));

  // Every frame's time, and the wall time at which the flood's last line was first drawn inside the view.
  await app.execute(
    `const [view, last] = arguments;
     const record = { frames: [], seenAt: null, batches: 0, deliverMs: 0 };
     window.__flood = record;
     const deliver = window.__braskDeliver;
     window.__braskDeliver = (...args) => {
       const from = performance.now();
       deliver(...args);
       record.batches += 1;
       record.deliverMs += performance.now() - from;
     };
     const tick = (now) => {
       record.frames.push(now);
       const scroll = document.querySelector(view + ' .game-output .output-scroll');
       const rows = scroll ? scroll.querySelectorAll('.row') : [];
       for (let i = rows.length - 1; i >= 0 && i >= rows.length - 4; i--) {
         if (rows[i].textContent !== last) continue;
         const box = rows[i].getBoundingClientRect();
         const area = scroll.getBoundingClientRect();
         if (box.bottom <= area.bottom + 1 && box.top >= area.top - 1) record.seenAt = Date.now();
       }
       if (record.seenAt === null) requestAnimationFrame(tick);
     };
     requestAnimationFrame(tick);`,
    [view, lastLine],
  );
  const started = Date.now();
  await app.sendKeys(`${view} input.command-line`, 'go\uE007');
  const finished = await game.waitFor((e) => e.finished, (seconds + 120) * 1000);
  await app.waitFor(() => app.execute('return window.__flood.seenAt !== null'), 120_000);
  const { frames, seenAt, batches, deliverMs } = await app.execute('return window.__flood');
  const intervals = frames.slice(1).map((t, i) => t - frames[i]).sort((a, b) => a - b);
  const lines = (seconds * 1000 * perStep) / stepMs;
  console.log(
    `session view in the real window, ${lines} coloured lines in ${((finished.at - started) / 1000).toFixed(1)} s ` +
      `(${Math.round(lines / ((finished.at - started) / 1000))} lines/s): ${intervals.length} frames, ms between frames ` +
      `median ${quantile(intervals, 0.5).toFixed(1)}, p95 ${quantile(intervals, 0.95).toFixed(1)}, longest ${intervals.at(-1).toFixed(1)}; ` +
      `last line on screen ${seenAt - finished.at} ms after the flood's end; ${batches} messages taking ${deliverMs.toFixed(0)} ms to hand over`,
  );
} finally {
  await app?.stop();
  game.stop();
  home.remove();
}
