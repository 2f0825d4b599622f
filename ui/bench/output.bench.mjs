// Output view figures in headless chromium: rows in the document, main-thread time per frame while lines
// stream in, and the time from a find query to its highlighted match. Run: node bench/output.bench.mjs
// BENCH_SECONDS sets the streaming time, BENCH_ROWS the rows held; BENCH_DEBUG=1 adds the longest tasks
// and the main thread's time by trace event, BENCH_DEBUG=2 the garbage collector's phases inside them.
import { startHarness } from '../tests/browser/page.mjs';
import { mainThreadFrames, quantile } from './trace.mjs';

const seconds = Number(process.env.BENCH_SECONDS ?? 5);

const debug = process.env.BENCH_DEBUG;
const harness = await startHarness({ minify: true });
try {
  const page = await harness.open(`output:${process.env.BENCH_ROWS ?? 100000}`);
  await page.evaluate(() => new Promise((r) => setTimeout(r, 500)));
  const drawn = await page.locator('.output-rows .row').count();

  // 1,000 lines a second in 50 batches, following the bottom, with the trace recording main-thread tasks.
  const gcCategories = ['cppgc', 'blink_gc', 'disabled-by-default-cppgc', 'disabled-by-default-v8.gc', 'v8'];
  await harness.browser.startTracing(page, {
    categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', ...(debug === '2' ? gcCategories : [])],
  });
  await page.evaluate(
    (s) =>
      new Promise((resolve) => {
        let sent = 0;
        const timer = setInterval(() => {
          window.__out.stream(20);
          if (++sent === s * 50) {
            clearInterval(timer);
            setTimeout(resolve, 100);
          }
        }, 20);
      }),
    seconds,
  );
  const trace = JSON.parse((await harness.browser.stopTracing()).toString());
  const { events, mainThread, top, start, longest, longestWall, sorted } = mainThreadFrames(trace);
  if (debug) {
    const onMain = (e) => e.ph === 'X' && e.pid === mainThread.pid && e.tid === mainThread.tid;
    const least = (task) => (debug === '2' ? 500 : task.dur / 5);
    for (const task of [...top].sort((x, y) => y.dur - x.dur).slice(0, 3)) {
      const inside = events.filter((e) => onMain(e) && e.ts >= task.ts && e.ts < task.ts + task.dur && e.dur > least(task));
      console.log(task.dur / 1000, (task.ts - start) / 1000, inside.map((e) => `${e.name}:${(e.dur / 1000).toFixed(0)}`).join(' '));
    }
    const totals = new Map();
    for (const e of events.filter(onMain)) totals.set(e.name, (totals.get(e.name) ?? 0) + (e.tdur ?? e.dur) / 1000);
    const byTime = [...totals].sort((a, b) => b[1] - a[1]).slice(0, 25);
    console.log(byTime.map(([name, ms]) => `${name}:${ms.toFixed(0)}`).join(' '));
  }
  const stillFollowing = await page.$eval('.output-scroll', (el) => el.scrollHeight - el.scrollTop - el.clientHeight < 1);

  // Find: from the query change to the highlighted match, painted. The streaming's garbage is left to be
  // collected first, and queries come a moment apart, as typed ones do.
  await page.waitForTimeout(1000);
  await page.keyboard.press('Control+f');
  await page.waitForSelector('.find-bar input');
  const findTimes = await page.evaluate(async () => {
    const input = document.querySelector('.find-bar input');
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    const rows = window.__out.rows();
    const times = [];
    for (const query of ['row 012', 'row 055', 'marker needle', 'row 099', 'lazy dog 1', 'row 012']) {
      const lower = query.toLowerCase();
      let expected;
      for (let i = rows.length - 1; i >= 0; i--) {
        const text = rows.at(i).text.toLowerCase();
        if (text.includes(lower)) {
          expected = rows.at(i).key;
          break;
        }
      }
      const t0 = performance.now();
      setValue.call(input, query);
      input.dispatchEvent(new Event('input', { bubbles: true }));
      await new Promise((resolve) => {
        const poll = () => {
          const current = document.querySelector('.current-match');
          if (expected === undefined || current?.dataset.rowKey === expected) requestAnimationFrame(() => resolve());
          else requestAnimationFrame(poll);
        };
        poll();
      });
      times.push(performance.now() - t0);
      await new Promise((resolve) => setTimeout(resolve, 300));
    }
    return times;
  });
  const findSorted = [...findTimes].sort((a, b) => a - b);

  console.log(`rows in the document with 100,000 rows: ${drawn}`);
  console.log(
    `streaming ${seconds}s at 1,000 lines/s in 50 batches/s: main-thread ms per frame median ${quantile(sorted, 0.5).toFixed(2)}, ` +
      `p95 ${quantile(sorted, 0.95).toFixed(2)}, longest task ${longest.toFixed(1)} ms CPU (${longestWall.toFixed(1)} ms wall), ` +
      `still following: ${stillFollowing}`,
  );
  console.log(
    `find over 100,000 rows, query change to painted match: median ${quantile(findSorted, 0.5).toFixed(1)} ms, ` +
      `max ${findSorted.at(-1).toFixed(1)} ms (${findTimes.map((t) => t.toFixed(0)).join(', ')})`,
  );
} finally {
  await harness.stop();
}
