// The page's own work per arriving line, apart from painting, in headless chromium: the real SessionView,
// following, fed one coloured line every 200 ms (5 lines a second) for BENCH_LINES lines (100) after a
// scrollback of 1,000. Chromium's own counters give script, style, layout and all task time per line,
// and how many style recalculations and layouts each line caused.
// Run: node bench/trickle.bench.mjs
import { startHarness } from '../tests/browser/page.mjs';
import { installLines, trickle } from './lines.mjs';

const lines = Number(process.env.BENCH_LINES ?? 100);
// BENCH_PROFILE=1 builds the page unminified and names the functions that took the most script time.
const profile = process.env.BENCH_PROFILE === '1';
const harness = await startHarness({ minify: !profile });
try {
  const init = { worlds: [{ name: 'W', host: 'mud.test', port: 4000 }], target: { kind: 'profile', name: 'W' }, layoutKey: 'bench' };
  const page = await harness.open(`session:${encodeURIComponent(JSON.stringify(init))}`, { width: 1000, height: 700 });
  await page.waitForSelector('.game-output .output-scroll');
  await page.evaluate(installLines);
  await page.evaluate(() => {
    const channel = window.__calls.find((c) => c.name === 'connect_profile').args.onEvent.__channel;
    window.__bench = { channel, seq: 0 };
    const { line } = window.__benchLines;
    window.__braskDeliver(JSON.stringify([[channel, window.__bench.seq++, { kind: 'batch', lines: Array.from({ length: 1000 }, line), pending: null }]]));
  });
  await page.waitForTimeout(1000);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  if (profile) {
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
    await cdp.send('Profiler.start');
  }
  const before = await metrics();
  await trickle(page, lines);
  const after = await metrics();
  if (profile) {
    const { profile: p } = await cdp.send('Profiler.stop');
    const self = new Map();
    const dt = (p.endTime - p.startTime) / p.samples.length / 1000;
    const byId = new Map(p.nodes.map((n) => [n.id, n]));
    for (const id of p.samples) {
      const f = byId.get(id).callFrame;
      const name = `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber + 1}`;
      self.set(name, (self.get(name) ?? 0) + dt);
    }
    for (const [name, ms] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 15)) console.log(`  ${(ms / lines).toFixed(2)} ms/line  ${name}`);
  }
  const per = (name, scale = 1000) => ((after[name] - before[name]) * scale) / lines;
  console.log(
    `${lines} lines at 5 a second, per line: script ${per('ScriptDuration').toFixed(2)} ms, style ${per('RecalcStyleDuration').toFixed(2)} ms ` +
      `(${per('RecalcStyleCount', 1).toFixed(1)} recalculations), layout ${per('LayoutDuration').toFixed(2)} ms (${per('LayoutCount', 1).toFixed(1)} layouts), ` +
      `all tasks ${per('TaskDuration').toFixed(2)} ms`,
  );
} finally {
  await harness.stop();
}
