// Start-up time and memory of the real program under Xvfb, each figure over several runs with a
// temporary home: exec to the page's first paint and to its first bridge call (the program's own
// start-up marks), PSS of the program and each WebKit helper after 5 s idle, and PSS after
// 100,000 coloured lines in one tab and after ten tabs of 10,000 lines.
// Needs `make build`; `make bench` runs it as
//   xvfb-run -a -s "-screen 0 1280x800x24" node bench/footprint/footprint.mjs
// RUNS sets the number of runs (5); CASES picks among start, one and ten (all by default).
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { App, binary, makeHome, sleep } from '../../tests/e2e/driver.mjs';
import { Game } from '../../tests/e2e/game.mjs';
import { invoke, openWorld } from '../../tests/e2e/page_actions.mjs';

const runs = Number(process.env.RUNS ?? 5);
const idleMs = 5000;
const lastLine = 'End of the flood.';
const view = '.session-view:not([hidden])';

// PSS in MB of every process started for this home but the WebDriver, by process name.
function pssOf(home) {
  const mark = `HOME=${home}`;
  const byName = {};
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid) || Number(pid) === process.pid) continue;
    try {
      if (!readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(mark)) continue;
      const name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      if (name === 'WebKitWebDriver') continue;
      const kb = Number(/^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))[1]);
      byName[name] = (byName[name] ?? 0) + kb / 1024;
    } catch {
      // gone, or not ours to read
    }
  }
  byName.total = Object.values(byName).reduce((a, b) => a + b, 0);
  return byName;
}

// One start of the program on its own (no driver): its start-up marks, then PSS after the idle wait.
async function startAndIdle() {
  const home = makeHome();
  const env = {
    ...process.env,
    ...home.dirs,
    BRASK_LOG: 'warn,brask::shell=debug',
    NO_AT_BRIDGE: '1',
    DBUS_SESSION_BUS_ADDRESS: 'disabled:',
  };
  const child = spawn(binary, [], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const exited = new Promise((r) => child.once('exit', r));
  const marks = {};
  let out = '';
  const seen = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no start-up marks: ${out}`)), 60_000);
    child.stdout.on('data', (d) => {
      out += d;
      // eslint-disable-next-line no-control-regex
      for (const m of out.replace(/\u001b\[[0-9;]*m/g, '').matchAll(/start-up mark mark="([^"]+)" ms=(\d+)/g)) marks[m[1]] = Number(m[2]);
      if (marks['first paint'] !== undefined && marks['first bridge call'] !== undefined) {
        clearTimeout(timer);
        resolve();
      }
    });
  });
  try {
    await seen;
    await sleep(idleMs);
    return { paint: marks['first paint'], call: marks['first bridge call'], pss: pssOf(home.dirs.HOME) };
  } finally {
    child.kill('SIGTERM');
    await exited;
    home.remove();
  }
}

// The program under the driver, fed `tabs` tabs of `lines` coloured lines each, then left idle.
async function scrollback(tabs, lines) {
  const home = makeHome();
  const games = [];
  let app;
  try {
    for (let i = 0; i < tabs; i++) games.push(await Game.start({ steps: [{ flood: lines, coloured: true }, { line: lastLine }] }));
    app = await App.start(home);
    await app.setTimeouts(180_000);
    const { ok: settings } = await invoke(app, 'get_settings');
    await invoke(app, 'save_settings', { settings: { ...settings, scrollback_lines: Math.max(lines + 1000, 10000) } });
    for (const [i, game] of games.entries())
      await invoke(app, 'save_profile', { profile: { name: `Tab ${i + 1}`, host: '127.0.0.1', port: game.port } });
    await app.execute('location.reload()');
    await app.waitFor(() => app.execute('return document.readyState === "complete" && !!window.__brask'));
    for (let i = 0; i < tabs; i++) {
      await openWorld(app, `Tab ${i + 1}`);
      await app.waitFor(
        () => app.execute(`return [...document.querySelectorAll(arguments[0] + ' .game-output .row')].some((r) => r.textContent === arguments[1])`, [view, lastLine]),
        180_000,
      );
    }
    await sleep(idleMs);
    return pssOf(home.dirs.HOME);
  } finally {
    await app?.stop();
    for (const game of games) game.stop();
    home.remove();
  }
}

const figures = (values) => {
  const sorted = values.filter((v) => v !== undefined).sort((a, b) => a - b);
  if (!sorted.length) return 'n/a';
  const f = (v) => (Number.isInteger(v) ? String(v) : v.toFixed(1));
  return `min ${f(sorted[0])}, median ${f(sorted[Math.floor(sorted.length / 2)])}, max ${f(sorted.at(-1))}`;
};

function report(title, samples) {
  const names = [...new Set(samples.flatMap((s) => Object.keys(s)))];
  console.log(title);
  for (const name of names.sort((a, b) => (a === 'total') - (b === 'total') || a.localeCompare(b)))
    console.log(`  PSS ${name}: ${figures(samples.map((s) => s[name] ?? 0))} MB`);
}

const env = ['WEBKIT_DISABLE_COMPOSITING_MODE', 'WEBKIT_DISABLE_DMABUF_RENDERER', 'WEBKIT_SKIA_ENABLE_CPU_RENDERING'].filter((k) => process.env[k]).map((k) => `${k}=${process.env[k]}`);
const cases = (process.env.CASES ?? 'start,one,ten').split(',');
console.log(`footprint of ${binary}, ${runs} runs${env.length ? `, ${env.join(' ')}` : ''}`);
await startAndIdle(); // warms the file cache; not counted
if (cases.includes('start')) {
  const starts = [];
  for (let i = 0; i < runs; i++) starts.push(await startAndIdle());
  console.log(`  exec to first paint: ${figures(starts.map((s) => s.paint))} ms`);
  console.log(`  exec to first bridge call: ${figures(starts.map((s) => s.call))} ms`);
  report(`after ${idleMs / 1000} s idle:`, starts.map((s) => s.pss));
}
for (const [name, tabs, lines, title] of [
  ['one', 1, 100_000, 'after 100,000 coloured lines in one tab:'],
  ['ten', 10, 10_000, 'after ten tabs of 10,000 lines:'],
]) {
  if (!cases.includes(name)) continue;
  const samples = [];
  for (let i = 0; i < runs; i++) samples.push(await scrollback(tabs, lines));
  report(title, samples);
}
