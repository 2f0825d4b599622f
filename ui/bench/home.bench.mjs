// Home view figures in headless chromium: the MUD list with 5,000 games, from a search keystroke to the
// painted list. Run: node bench/home.bench.mjs (BENCH_GAMES sets the catalogue's size).
import { startHarness } from '../tests/browser/page.mjs';

const games = Number(process.env.BENCH_GAMES ?? 5000);
const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
const words = ['Dragon', 'Realm', 'Castle', 'Shadow', 'Star', 'Empire', 'Legend', 'Abyss', 'Forge', 'Moon'];
const catalog = Array.from({ length: games }, (_, i) => ({
  id: `g${i}`,
  name: `${words[i % words.length]} ${words[(i * 7) % words.length]} ${i}`,
  host: `mud${i}.example.org`,
  port: 4000 + (i % 1000),
  website: i % 3 ? `https://mud${i}.example.org/` : '',
  status: i % 11 ? 'connected' : 'down',
  tmc: `https://www.mudconnect.com/mud/${i}`,
}));

const harness = await startHarness({ minify: true });
try {
  const page = await harness.open('worlds');
  await page.evaluate((catalog) => {
    window.__answers.catalog = catalog;
    window.__mount('Home', { profiles: [] });
  }, catalog);
  await page.click('button[role=tab]:has-text("MUD List")');
  await page.waitForSelector('.game-row');
  await page.waitForTimeout(500);

  // Typed one character at a time, then cleared back, a moment apart as typing is.
  const typed = ['d', 'dr', 'dra', 'drag', 'drago', 'dragon', 'dragon ', 'dragon s', 'dragon st', 'dragon sta',
    'dragon star', 'dragon star 1', 'dragon star 12', 'mud4', 'mud42', 'mud421', 'e', 'ex', 'exa', ''];
  const times = await page.evaluate(async (typed) => {
    const input = document.querySelector('.game-search');
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    const all = window.__answers.catalog;
    const out = [];
    for (const text of typed) {
      const needle = text.trim().toLowerCase();
      const matches = needle
        ? all.filter((e) => e.name.toLowerCase().includes(needle) || e.host.toLowerCase().includes(needle)).length
        : all.length;
      const rows = Math.min(matches, 200);
      const t0 = performance.now();
      setValue.call(input, text);
      input.dispatchEvent(new Event('input', { bubbles: true }));
      await new Promise((resolve) => {
        const poll = () => {
          const count = document.querySelector('.game-count span')?.textContent ?? '';
          if (count.startsWith(`${matches} `) && document.querySelectorAll('.game-row').length === rows)
            requestAnimationFrame(() => resolve());
          else requestAnimationFrame(poll);
        };
        poll();
      });
      out.push(performance.now() - t0);
      await new Promise((resolve) => setTimeout(resolve, 150));
    }
    return out;
  }, typed);
  const sorted = [...times].sort((a, b) => a - b);
  console.log(
    `MUD list of ${games} games, search keystroke to painted list: median ${quantile(sorted, 0.5).toFixed(1)} ms, ` +
      `p90 ${quantile(sorted, 0.9).toFixed(1)} ms, max ${sorted.at(-1).toFixed(1)} ms` +
      (process.env.BENCH_DEBUG ? `\n${typed.map((text, i) => `${JSON.stringify(text)} ${times[i].toFixed(1)}`).join(', ')}` : ''),
  );
} finally {
  await harness.stop();
}
