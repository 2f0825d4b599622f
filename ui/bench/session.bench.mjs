// Session view figures in headless chromium: the real SessionView, following, default scrollback, fed
// 10,000 mixed-colour lines a second as 100 batches of 100 lines with a pending prompt, as JSON text
// through its event channel. Reports main-thread time per frame and the longest task.
// Run: node bench/session.bench.mjs (BENCH_SECONDS sets the feeding time, 10 by default).
import { startHarness } from '../tests/browser/page.mjs';
import { installLines } from './lines.mjs';
import { mainThreadFrames, quantile } from './trace.mjs';

const seconds = Number(process.env.BENCH_SECONDS ?? 10);
const harness = await startHarness({ minify: true });
try {
  const init = { worlds: [{ name: 'W', host: 'mud.test', port: 4000 }], target: { kind: 'profile', name: 'W' }, layoutKey: 'bench' };
  const page = await harness.open(`session:${encodeURIComponent(JSON.stringify(init))}`);
  await page.waitForSelector('.game-output .output-scroll');
  await page.evaluate(() => new Promise((r) => setTimeout(r, 500)));
  await harness.browser.startTracing(page, { categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline'] });
  await page.evaluate(installLines);
  const fed = await page.evaluate(
    (s) =>
      new Promise((resolve) => {
        const channel = window.__calls.find((c) => c.name === 'connect_profile').args.onEvent.__channel;
        const { line: makeLine, prompt, count } = window.__benchLines;
        let seq = 0;
        const timer = setInterval(() => {
          const text = JSON.stringify([[channel, seq++, { kind: 'batch', lines: Array.from({ length: 100 }, makeLine), pending: prompt }]]);
          window.__braskDeliver(text);
          if (seq === s * 100) {
            clearInterval(timer);
            setTimeout(() => resolve(count()), 200);
          }
        }, 10);
      }),
    seconds,
  );
  const trace = JSON.parse((await harness.browser.stopTracing()).toString());
  const { longest, longestWall, sorted } = mainThreadFrames(trace);
  const last = await page.$$eval('.game-output .row', (els) => els.slice(-2).map((e) => e.textContent));
  const following = await page.$eval('.game-output .output-scroll', (el) => el.scrollHeight - el.scrollTop - el.clientHeight < 1);
  console.log(
    `session view, ${fed} lines in ${seconds}s as ${seconds * 100} batches of 100 with a pending prompt: ` +
      `main-thread ms per frame median ${quantile(sorted, 0.5).toFixed(2)}, p95 ${quantile(sorted, 0.95).toFixed(2)}, ` +
      `longest task ${longest.toFixed(1)} ms CPU (${longestWall.toFixed(1)} ms wall), following: ${following}, ` +
      `last rows: ${JSON.stringify(last)}`,
  );
} finally {
  await harness.stop();
}
