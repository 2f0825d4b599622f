// Rule list figures in headless chromium over 10,000 triggers in 50 groups plus 500 ungrouped, with a bridge
// that answers at once: rows in the document, the list painted, a filter keystroke, a toggle, and the
// main thread's time per frame while scrolling. Goals: under 100 rows, 150 ms, 50 ms, 50 ms, and 8 ms at the
// median and 16 ms at the 95th percentile. Run: node bench/rules.bench.mjs
import { startHarness } from '../tests/browser/page.mjs';
import { triggers } from './triggers.mjs';
import { mainThreadFrames, quantile } from './trace.mjs';

const harness = await startHarness({ minify: true });
try {
  const page = await harness.open('rules');
  // The same dialog over 21 rules first: what opening costs whatever the list holds.
  // Painted once the first group shows its count: the list of the dialog before has the same row names.
  const paint = (count) => page.evaluate(async (count) => {
    const t0 = performance.now();
    window.__mountRules({ sid: 1, profileName: 'W', kind: 'triggers' }, { keepWorlds: true });
    await new Promise((resolve) => {
      const poll = () =>
        document.querySelector('.rule-group-count')?.textContent === count ? requestAnimationFrame(() => resolve()) : requestAnimationFrame(poll);
      poll();
    });
    return performance.now() - t0;
  }, count);
  // Each opening loads, reads and derives the whole list again. The keystrokes and toggles follow the first
  // opening of the long list, as a player's would; later openings give the median, and the last one stays
  // open for the scrolling.
  const smalls = [];
  const paints = [];
  const open = async () => {
    await page.evaluate((triggers) => window.__setWorlds([{ name: 'W', triggers }]), triggers.slice(0, 21));
    smalls.push(await paint('1'));
    await page.evaluate((triggers) => window.__setWorlds([{ name: 'W', triggers }]), triggers);
    paints.push(await paint('200'));
  };
  await open();
  const rows = await page.$$eval('.rule-row, .rule-group', (els) => els.length);

  const typed = ['9', '99', '999', 'say 12', 'group 4', 'gag', ''];
  const keys = await page.evaluate(async (typed) => {
    const input = document.querySelector('.rule-search');
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    const out = [];
    for (const text of typed) {
      const t0 = performance.now();
      setValue.call(input, text);
      input.dispatchEvent(new Event('input', { bubbles: true }));
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));
      out.push(performance.now() - t0);
    }
    return out;
  }, typed);

  // Each toggle starts from a settled list: the one before it has been saved and installed.
  const toggles = await page.evaluate(async () => {
    const out = [];
    const installs = () => window.__calls.filter((c) => c.name === 'set_triggers').length;
    for (let n = 0; n < 5; n++) {
      const done = installs() + 1;
      const row = document.querySelector('.rule-row');
      const id = row.dataset.id;
      const was = row.classList.contains('off');
      const t0 = performance.now();
      row.querySelector('.toggle input').click();
      await new Promise((resolve) => {
        const poll = () => {
          const now = document.querySelector(`.rule-row[data-id="${id}"]`);
          if (now && now.classList.contains('off') !== was) requestAnimationFrame(() => resolve());
          else requestAnimationFrame(poll);
        };
        poll();
      });
      out.push(performance.now() - t0);
      await new Promise((resolve) => {
        const poll = () => (installs() >= done ? setTimeout(resolve, 200) : setTimeout(poll, 10));
        poll();
      });
    }
    return out;
  });

  for (let n = 1; n < 5; n++) await open();
  const small = quantile([...smalls].sort((x, y) => x - y), 0.5);

  // Main-thread time per frame while the list scrolls 200 px a frame, from a trace of the renderer: the CPU
  // time of its top-level tasks in each 60 Hz frame. The loop that scrolls runs in the page, so nothing
  // outside the page asks the renderer for anything meanwhile.
  const frameTimes = async (step) => {
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 300)));
    await harness.browser.startTracing(page, { categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline'] });
    await page.evaluate(async (step) => {
      const box = document.querySelector('.rule-scroll');
      box.scrollTop = 0;
      for (let n = 0; n < 300; n++) {
        box.scrollTop += step;
        await new Promise((resolve) => requestAnimationFrame(resolve));
      }
    }, step);
    return mainThreadFrames(JSON.parse((await harness.browser.stopTracing()).toString()));
  };
  // The same frames without scrolling tell what the loop itself costs.
  const still = (await frameTimes(0)).sorted;
  const scrolled = await frameTimes(200);
  const f = scrolled.sorted;
  const w = scrolled.wallSorted;
  const sort = (a) => [...a].sort((x, y) => x - y);
  const k = sort(keys);
  const g = sort(toggles);
  const z = still;
  const p = sort(paints);
  console.log(
    `rule list of ${triggers.length} triggers: ${rows} row elements; painted in ${paints[0].toFixed(1)} ms the first time,` +
      ` median ${quantile(p, 0.5).toFixed(1)} ms, max ${p.at(-1).toFixed(1)} ms of ${p.length} (21 rules: median ${small.toFixed(1)} ms)`,
  );
  console.log(
    `filter keystroke to painted list: first ${keys[0].toFixed(1)} ms, median ${quantile(k, 0.5).toFixed(1)} ms, max ${k.at(-1).toFixed(1)} ms`,
  );
  console.log(`toggle to painted switch (instant bridge): median ${quantile(g, 0.5).toFixed(1)} ms, max ${g.at(-1).toFixed(1)} ms`);
  console.log(
    `main-thread time per scrolled frame: median ${quantile(f, 0.5).toFixed(1)} ms, p95 ${quantile(f, 0.95).toFixed(1)} ms` +
      ` (wall time: median ${quantile(w, 0.5).toFixed(1)} ms, p95 ${quantile(w, 0.95).toFixed(1)} ms;` +
      ` the loop alone: median ${quantile(z, 0.5).toFixed(1)} ms, p95 ${quantile(z, 0.95).toFixed(1)} ms)`,
  );
} finally {
  await harness.stop();
}
