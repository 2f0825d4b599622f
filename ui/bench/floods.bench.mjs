// The session view's memory from flood to flood in headless chromium: eight floods of 100,000 coloured
// lines (in deliveries of 5,000, as the window gets them), and after each, once the collector has run,
// the JavaScript heap in use and the document's nodes and listeners. The window's own figure (the web
// process's PSS, in bench/window/road.mjs) also holds garbage not yet collected and memory the allocators
// keep; this one holds only what the page really keeps. BENCH_FLOODS sets the number of floods;
// BENCH_SNAPSHOT=1 adds the constructors whose objects grew most between the first and the last flood.
// Run: node bench/floods.bench.mjs
import { startHarness } from '../tests/browser/page.mjs';

const floods = Number(process.env.BENCH_FLOODS ?? 8);
const floodLines = 100_000;
const perDelivery = 5_000;

// Object counts by constructor name from a heap snapshot.
function countsByName(text) {
  const snapshot = JSON.parse(text);
  const fields = snapshot.snapshot.meta.node_fields;
  const types = snapshot.snapshot.meta.node_types[0];
  const [typeAt, nameAt] = [fields.indexOf('type'), fields.indexOf('name')];
  const counts = new Map();
  for (let i = 0; i < snapshot.nodes.length; i += fields.length) {
    const type = types[snapshot.nodes[i + typeAt]];
    if (type !== 'object' && type !== 'closure' && type !== 'array') continue;
    const name = `${type} ${snapshot.strings[snapshot.nodes[i + nameAt]]}`;
    counts.set(name, (counts.get(name) ?? 0) + 1);
  }
  return counts;
}

const harness = await startHarness({ minify: true });
try {
  const init = { worlds: [{ name: 'W', host: 'mud.test', port: 4000 }], target: { kind: 'profile', name: 'W' }, layoutKey: 'bench' };
  const page = await harness.open(`session:${encodeURIComponent(JSON.stringify(init))}`, { width: 1280, height: 800 });
  await page.waitForSelector('.game-output .output-scroll');
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.enable');
  const snapshot = async () => {
    const chunks = [];
    const take = (e) => chunks.push(e.chunk);
    cdp.on('HeapProfiler.addHeapSnapshotChunk', take);
    await cdp.send('HeapProfiler.takeHeapSnapshot', { reportProgress: false });
    cdp.off('HeapProfiler.addHeapSnapshotChunk', take);
    return countsByName(chunks.join(''));
  };
  const counts = [];
  let seq = 0;
  for (let k = 1; k <= floods; k++) {
    seq = await page.evaluate(
      ([k, first, lines, per]) =>
        new Promise((resolve) => {
          const channel = window.__calls.find((c) => c.name === 'connect_profile').args.onEvent.__channel;
          const style = (n) => ({ fg: { kind: 'indexed', i: 1 + (n % 7) }, bg: { kind: 'default' }, bold: true, dim: false, italic: false, underline: false, reverse: false });
          let seq = first;
          let i = 0;
          const deliver = () => {
            const batch = [];
            for (let j = 0; j < per && i < lines; j++, i++) batch.push({ spans: [{ text: `Line ${i} of the flood, with some words to match.`, style: style(i) }], prompt: false });
            if (i === lines) batch.push({ spans: [{ text: `End of flood ${k}.`, style: style(0) }], prompt: false });
            window.__braskDeliver(JSON.stringify([[channel, seq++, { kind: 'batch', lines: batch }]]));
            if (i < lines) requestAnimationFrame(() => setTimeout(deliver, 0));
            else requestAnimationFrame(() => requestAnimationFrame(() => resolve(seq)));
          };
          deliver();
        }),
      [k, seq, floodLines, perDelivery],
    );
    await page.waitForTimeout(500);
    const last = await page.$$eval('.game-output .row', (rows) => rows.at(-1)?.textContent);
    if (last !== `End of flood ${k}.`) throw new Error(`flood ${k} ended on ${JSON.stringify(last)}`);
    await cdp.send('HeapProfiler.collectGarbage');
    const heap = await cdp.send('Runtime.getHeapUsage');
    const dom = await cdp.send('Memory.getDOMCounters');
    console.log(
      `flood ${k}, ${floodLines} lines: JS heap in use ${(heap.usedSize / 2 ** 20).toFixed(1)} MB, ` +
        `${dom.nodes} nodes, ${dom.jsEventListeners} listeners, ${dom.documents} documents`,
    );
    if (process.env.BENCH_SNAPSHOT && (k === 1 || k === floods)) counts.push(await snapshot());
  }
  if (counts.length === 2) {
    const [first, last] = counts;
    const grown = [...last].map(([name, n]) => [name, n - (first.get(name) ?? 0)]).sort((a, b) => b[1] - a[1]).slice(0, 8);
    console.log(`objects grown from flood 1 to flood ${floods}: ${grown.map(([name, n]) => `${name} ${n > 0 ? '+' : ''}${n}`).join(', ')}`);
  }
} finally {
  await harness.stop();
}
