// Long dialogs in headless chromium: a keystroke in the variables dialog over 1,000 variables and in the
// panes dialog over 1,000 panes, timed from the input event to the end of the frame that shows it, and the
// main thread's CPU time in that frame from a trace. Goal: a keystroke paints within 16 ms.
// Run: node bench/dialogs.bench.mjs
import { startHarness } from '../tests/browser/page.mjs';
import { mainThreadFrames, quantile } from './trace.mjs';

const count = 1000;
const variables = Array.from({ length: count }, (_, i) => ({ name: `var${i}`, value: `value of ${i}` }));
const panes = Array.from({ length: count }, (_, i) => ({ id: `p${i}`, name: `Pane ${i}`, timestamps: i % 2 === 0, scrollback: 0 }));
const typed = 'the quick brown fox jumps over';

const harness = await startHarness({ minify: true });
try {
  const measure = async (view, world, answers, field) => {
    const page = await harness.open('rules');
    await page.evaluate(([a]) => Object.assign(window.__answers, a), [answers]);
    await page.evaluate(([v, w]) => window.__mountRules({}, { view: v, worlds: [w] }), [view, { name: 'W', host: 'mud.test', port: 4000, ...world }]);
    await page.waitForFunction((n) => document.querySelectorAll('.modal-body input').length >= n, Math.min(count, (world.variables ?? world.panes).length));
    // Keystrokes into a row half way down, each timed to the end of the frame that draws it: a task posted
    // from that frame's animation callback runs after its paint.
    const type = () => page.evaluate(async ([field, typed, row]) => {
      const input = document.querySelectorAll(field)[row];
      input.focus();
      const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      const out = [];
      for (let n = 1; n <= typed.length; n++) {
        await new Promise((resolve) => setTimeout(resolve, 30));
        const t0 = performance.now();
        console.timeStamp('key-start');
        setValue.call(input, input.value + typed[n - 1]);
        input.dispatchEvent(new Event('input', { bubbles: true }));
        await new Promise((resolve) => requestAnimationFrame(() => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => {
            console.timeStamp('key-end');
            resolve();
          };
          channel.port2.postMessage(0);
        }));
        out.push(performance.now() - t0);
      }
      return out;
    }, [field, typed, Math.floor((world.variables ?? world.panes).length / 2)]);
    await type();
    await harness.browser.startTracing(page, { categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline'] });
    const times = (await type()).sort((a, b) => a - b);
    const trace = mainThreadFrames(JSON.parse((await harness.browser.stopTracing()).toString()));
    // The main thread's CPU time from each keystroke to the end of its frame: what the keystroke cost the
    // page, whatever the rest of the machine was doing.
    const marks = trace.events.filter((e) => e.name === 'TimeStamp' && e.pid === trace.mainThread.pid).sort((a, b) => a.ts - b.ts);
    const cpu = [];
    for (let i = 0; i + 1 < marks.length; i++) {
      if (marks[i].args?.data?.message !== 'key-start' || marks[i + 1].args?.data?.message !== 'key-end') continue;
      const [from, to] = [marks[i].ts, marks[i + 1].ts];
      let sum = 0;
      for (const task of trace.top) {
        const overlap = Math.min(to, task.ts + task.dur) - Math.max(from, task.ts);
        if (overlap > 0) sum += ((task.tdur ?? task.dur) * overlap) / Math.max(task.dur, 1) / 1000;
      }
      cpu.push(sum);
    }
    if (process.env.BENCH_BREAKDOWN) {
      const by = new Map();
      const starts = marks.filter((m) => m.args?.data?.message === 'key-start');
      const ends = marks.filter((m) => m.args?.data?.message === 'key-end');
      for (const e of trace.events) {
        if (e.ph !== 'X' || e.tid !== trace.mainThread.tid || e.pid !== trace.mainThread.pid || e.name === 'RunTask') continue;
        if (!starts.some((m, i) => e.ts >= m.ts && e.ts < (ends[i]?.ts ?? 0))) continue;
        by.set(e.name, (by.get(e.name) ?? 0) + (e.tdur ?? e.dur) / 1000 / starts.length);
      }
      console.log([...by].sort((a, b) => b[1] - a[1]).slice(0, 12).map(([n, v]) => `${n} ${v.toFixed(1)}`).join(', '));
    }
    await page.close();
    return { times, longest: trace.longest, tasks: cpu.sort((a, b) => a - b) };
  };
  for (const [label, view, world, answers, field] of [
    // The same keystroke over 20 rows: what a keystroke costs whatever the dialog holds.
    ['variables dialog, 20 variables', 'vars', { variables: variables.slice(0, 20) }, { get_vars: [] }, '.var-value'],
    ['variables dialog, 1,000 variables', 'vars', { variables }, { get_vars: [] }, '.var-value'],
    ['panes dialog, 1,000 panes', 'panes', { panes }, {}, '.pane-name'],
  ]) {
    const { times, longest, tasks } = await measure(view, world, answers, field);
    console.log(
      `${label}: keystroke to painted frame median ${quantile(times, 0.5).toFixed(1)} ms, p95 ${quantile(times, 0.95).toFixed(1)} ms,` +
        ` max ${times.at(-1).toFixed(1)} ms over ${times.length}; main-thread CPU per keystroke median ${quantile(tasks, 0.5)?.toFixed(1) ?? '-'} ms,` +
        ` p95 ${quantile(tasks, 0.95)?.toFixed(1) ?? '-'} ms over ${tasks.length}; longest task ${longest.toFixed(1)} ms`,
    );
  }
} finally {
  await harness.stop();
}
