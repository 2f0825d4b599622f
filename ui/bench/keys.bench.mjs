// Keystroke to the next frame in headless chromium while 1,000 coloured lines a second arrive (batches
// of 10 every 10 ms, each with a pending prompt) in the real SessionView with the map and the vitals open
// and polling. Reports the key latency, main-thread ms per frame, the longest task, and the functions
// that took the most main-thread time in a sampling profile of the run, by self time.
// Run: node bench/keys.bench.mjs (BENCH_KEYS sets the number of keys, 40 by default). The page is built
// unminified so the profile names the page's own functions; BENCH_MINIFY=1 builds it as shipped.
import { startHarness } from '../tests/browser/page.mjs';
import { installLines } from './lines.mjs';
import { mainThreadFrames, quantile } from './trace.mjs';

const keys = Number(process.env.BENCH_KEYS ?? 40);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const room = { id: '1', name: 'Gate', environment: '', desc: '', area: 'Town', x: 0, y: 0, z: 0 };
const world = {
  name: 'W', host: 'mud.test', port: 4000,
  map: { id: 'Room.Info.num', name: 'Room.Info.name', exits: 'Room.Info.exits', area: 'Room.Info.area', shape: 'square', fields: [] },
  vitals: { vitals: [{ id: 'hp', label: 'HP', value: 'Char.Vitals.hp', max: 'Char.Vitals.maxhp', color: '' }] },
};
const answers = {
  gmcp_state: [
    { package: 'Room.Info', data: JSON.stringify({ num: 1, name: 'Gate', exits: { n: 2 }, area: 'Town' }) },
    { package: 'Char.Vitals', data: JSON.stringify({ hp: 50, maxhp: 100 }) },
  ],
  map_record: 'Town',
  map_areas: ['Town'],
  map_area: { rooms: { 1: room }, edges: [] },
};

const harness = await startHarness({ minify: process.env.BENCH_MINIFY === '1' });
try {
  const init = { worlds: [world], target: { kind: 'profile', name: 'W' }, layoutKey: 'bench-keys', answers };
  const page = await harness.open(`session:${encodeURIComponent(JSON.stringify(init))}`);
  await page.waitForSelector('.game-output .output-scroll');
  await page.evaluate(() => {
    const channel = window.__calls.find((c) => c.name === 'connect_profile').args.onEvent.__channel;
    window.__braskDeliver(JSON.stringify([[channel, 0, { kind: 'batch', lines: [], pending: null }]]));
  });
  for (const label of ['Map', 'Vitals']) await page.click(`.session-toolbar [aria-label="${label}"]`);
  await page.waitForSelector('.map-picture');
  await sleep(1000);

  await page.evaluate(installLines);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
  await harness.browser.startTracing(page, { categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline'] });
  await cdp.send('Profiler.start');
  await page.evaluate(() => {
    const channel = window.__calls.find((c) => c.name === 'connect_profile').args.onEvent.__channel;
    const { line: makeLine, prompt } = window.__benchLines;
    let seq = 1;
    window.__feed = setInterval(() => {
      window.__braskDeliver(JSON.stringify([[channel, seq++, { kind: 'batch', lines: Array.from({ length: 10 }, makeLine), pending: prompt }]]));
    }, 10);
    window.__keys = [];
    document.querySelector('input.command-line').addEventListener(
      'keydown',
      (e) => {
        const down = e.timeStamp;
        requestAnimationFrame(() => window.__keys.push(performance.now() - down));
      },
      true,
    );
  });
  await sleep(1000);
  await page.focus('input.command-line');
  for (let i = 0; i < keys; i++) {
    await page.keyboard.press('abcdefghij'[i % 10]);
    await sleep(150);
  }
  await page.evaluate(() => clearInterval(window.__feed));
  const { profile } = await cdp.send('Profiler.stop');
  const trace = JSON.parse((await harness.browser.stopTracing()).toString());
  const latencies = (await page.evaluate(() => window.__keys)).sort((a, b) => a - b);
  const { sorted, events, mainThread, top } = mainThreadFrames(trace);
  // Starting the profiler is one long task of its own: the run's tasks count from half a second on.
  const run = top.filter((task) => task.ts >= top[0].ts + 500_000);
  const longest = Math.max(...run.map((task) => (task.tdur ?? task.dur) / 1000));
  console.log(
    `keystroke to next frame at 1,000 lines/s, map and vitals open: median ${quantile(latencies, 0.5).toFixed(1)} ms, ` +
      `p95 ${quantile(latencies, 0.95).toFixed(1)} ms over ${latencies.length} keys; main-thread ms per frame median ` +
      `${quantile(sorted, 0.5).toFixed(2)}, p95 ${quantile(sorted, 0.95).toFixed(2)}; longest task ${longest.toFixed(1)} ms CPU`,
  );

  // The main thread's work by kind (nested kinds count inside their parents too), and what the longest
  // task held.
  const onMain = events.filter((e) => e.ph === 'X' && e.pid === mainThread.pid && e.tid === mainThread.tid && e.name !== 'RunTask');
  const byKind = new Map();
  for (const e of onMain) byKind.set(e.name, (byKind.get(e.name) ?? 0) + (e.tdur ?? e.dur) / 1000);
  console.log('main-thread time by kind (ms CPU):');
  for (const [name, ms] of [...byKind].sort((a, b) => b[1] - a[1]).slice(0, 12)) console.log(`  ${ms.toFixed(1).padStart(8)} ms  ${name}`);
  const worst = [...run].sort((a, b) => (b.tdur ?? b.dur) - (a.tdur ?? a.dur))[0];
  const inside = new Map();
  for (const e of onMain)
    if (e.ts >= worst.ts && e.ts < worst.ts + worst.dur) inside.set(e.name, (inside.get(e.name) ?? 0) + (e.tdur ?? e.dur) / 1000);
  console.log(
    `longest task, ${((worst.ts - top[0].ts) / 1e6).toFixed(2)} s into the run: ` +
      [...inside].sort((a, b) => b[1] - a[1]).slice(0, 6).map(([n, ms]) => `${n} ${ms.toFixed(1)} ms`).join(', '),
  );

  // Self time by function, from the sampling profile.
  const byId = new Map(profile.nodes.map((node) => [node.id, node]));
  const self = new Map();
  const dt = profile.timeDeltas;
  profile.samples.forEach((id, i) => {
    const { functionName, url, lineNumber } = byId.get(id).callFrame;
    const where = `${functionName || '(anonymous)'} ${url.split('/').pop()}:${lineNumber + 1}`;
    self.set(where, (self.get(where) ?? 0) + (dt[i] ?? 0) / 1000);
  });
  const total = [...self.values()].reduce((a, b) => a + b, 0);
  console.log(`main-thread self time by function (of ${total.toFixed(0)} ms sampled):`);
  for (const [where, ms] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 20))
    console.log(`  ${ms.toFixed(1).padStart(8)} ms ${((100 * ms) / total).toFixed(1).padStart(5)} %  ${where}`);
} finally {
  await harness.stop();
}
