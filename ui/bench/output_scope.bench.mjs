// What one arriving line costs the page in headless chromium, and how far its work reaches: the real
// SessionView, following, fed one coloured line every 200 ms after a scrollback of 1,000, traced. Per
// line: main-thread time by event (script, style, layout, paint, the rest), and each layout's scope
// (objects it had to lay out, of how many, and whether it was partial). BENCH_CSS adds rules to the page;
// BENCH_PLAIN=1 with BRASK_HARNESS_DIR runs a prebuilt harness, to compare two builds of the page.
// Run: node bench/output_scope.bench.mjs
import { startHarness } from '../tests/browser/page.mjs';
import { installLines, trickle } from './lines.mjs';

const lines = Number(process.env.BENCH_LINES ?? 40);
const harness = await startHarness({ minify: process.env.BENCH_PLAIN !== '1' });
try {
  const init = { worlds: [{ name: 'W', host: 'mud.test', port: 4000 }], target: { kind: 'profile', name: 'W' }, layoutKey: 'bench' };
  const page = await harness.open(`session:${encodeURIComponent(JSON.stringify(init))}`, { width: 1000, height: 700 });
  await page.waitForSelector('.game-output .output-scroll');
  if (process.env.BENCH_CSS) await page.addStyleTag({ content: process.env.BENCH_CSS });
  await page.evaluate(installLines);
  await page.evaluate(() => {
    const channel = window.__calls.find((c) => c.name === 'connect_profile').args.onEvent.__channel;
    window.__bench = { channel, seq: 0 };
    const { line } = window.__benchLines;
    window.__braskDeliver(JSON.stringify([[channel, window.__bench.seq++, { kind: 'batch', lines: Array.from({ length: 1000 }, line), pending: null }]]));
  });
  await page.waitForTimeout(1000);
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on('Tracing.dataCollected', ({ value }) => events.push(...value));
  const done = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
  await cdp.send('Tracing.start', {
    traceConfig: { includedCategories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'blink', 'cc'] },
    transferMode: 'ReportEvents',
  });
  await trickle(page, lines);
  await cdp.send('Tracing.end');
  await done;
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  const onMain = events.filter((e) => e.pid === main.pid && e.tid === main.tid && e.ph === 'X');
  const by = new Map();
  for (const e of onMain) by.set(e.name, (by.get(e.name) ?? 0) + (e.tdur ?? e.dur) / 1000);
  console.log('main-thread ms per line by event (nested events counted in each):');
  for (const [name, ms] of [...by].sort((a, b) => b[1] - a[1]).slice(0, 18)) console.log(`  ${(ms / lines).toFixed(2)}  ${name}`);
  // A layout's begin event names how many objects it had to lay out, of how many, and whether it was partial.
  const scopes = new Map();
  for (const e of events) {
    const d = e.name === 'Layout' && e.pid === main.pid ? e.args?.beginData : null;
    if (!d) continue;
    const key = `dirty ${d.dirtyObjects} of ${d.totalObjects}${d.partialLayout ? ', partial' : ''}`;
    scopes.set(key, (scopes.get(key) ?? 0) + 1);
  }
  console.log('layouts by scope:', [...scopes].sort((a, b) => b[1] - a[1]).slice(0, 8).map(([k, n]) => `${n}x ${k}`).join('; '));
} finally {
  await harness.stop();
}
