// The road from the session loop to the screen, in the real window (1000 x 700) under Xvfb, one connection
// to the loopback game server, phase by phase: the CPU time of all Brask processes and the X server (and
// the busiest threads) while idle for ROAD_IDLE_SECONDS (20; with the wakeups a second), at 50 and
// 5 lines a second with the session tab in front and at 50 with the home tab in front; eight floods
// of 100,000 coloured lines (the second with 1,000 regex triggers): first delivery to last line on
// screen, the longest gap between painted frames and the web process's PSS 3 s after each; 1 MB
// without a newline (longest frame); and keystroke to painted character while 1,000 lines a second
// arrive with the map and vitals open. CPU figures are printed beside the wall times because a shared
// machine's load makes wall times noisy. Needs `make build`; run by hand:
//   xvfb-run -a -s "-screen 0 1280x800x24" node bench/window/road.mjs
// BRASK_BINARY picks another build of the program; ROAD_PHASES picks phases by name (idle, trickle,
// floods, long, keys; all by default), ROAD_FLOODS the number of floods, ROAD_TRICKLES the trickles; ROAD_ENV,
// ROAD_GTK, ROAD_CSS and ROAD_JS give a variant to measure (each told where it is used). The last line,
// RESULT {...}, is for rounds.mjs.
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { loadavg } from 'node:os';
import { App, makeHome } from '../../tests/e2e/driver.mjs';
import { Game } from '../../tests/e2e/game.mjs';
import { invoke, openWorld } from '../../tests/e2e/page_actions.mjs';
import { triggers as ruleList } from '../../ui/bench/triggers.mjs';
import { cpu as procCpu, proc, pss as pssOf, threadCpu, threadWakeups, xServer } from './procs.mjs';

const phases = new Set((process.env.ROAD_PHASES ?? 'idle,trickle,floods,long,keys').split(','));
const floods = phases.has('floods') ? Number(process.env.ROAD_FLOODS ?? 8) : 0;
const floodLines = 100_000;
const longLine = 1 << 20;
const view = '.session-view:not([hidden])';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
const load = () => loadavg()[0].toFixed(1);
const idleSeconds = Number(process.env.ROAD_IDLE_SECONDS ?? 20);

const trickle = (n, pauseMs, label) => Array.from({ length: n }, (_, i) => [{ line: `${label} line ${i}` }, { pause_ms: pauseMs }]).flat();
const steps = [];
// ROAD_TRICKLES picks trickles by name (fifty, five, home; all by default).
const trickles = new Set((process.env.ROAD_TRICKLES ?? 'fifty,five,home').split(','));
if (phases.has('trickle')) {
  if (trickles.has('fifty')) steps.push({ expect: 'go50', within_ms: 600000 }, ...trickle(1000, 20, 'fifty'));
  if (trickles.has('five')) steps.push({ expect: 'go5', within_ms: 600000 }, ...trickle(100, 200, 'five'));
  if (trickles.has('home')) steps.push({ expect: 'home50', within_ms: 600000 }, ...trickle(1000, 20, 'home'));
}
for (let k = 1; k <= floods; k++) steps.push({ expect: `flood${k}`, within_ms: 600000 }, { flood: floodLines, coloured: true }, { line: `End of flood ${k}.` });
if (phases.has('long'))
  steps.push({ expect: 'long', within_ms: 600000 }, { send: 'x'.repeat(longLine) }, { pause_ms: 1500 }, { line: '' }, { line: 'End of the long line.' });
if (phases.has('keys')) {
  steps.push({ expect: 'busy', within_ms: 600000 });
  for (let i = 0; i < 1500; i++) steps.push({ flood: 10, coloured: true }, { pause_ms: 10 });
  steps.push({ line: 'End of busy.' });
}
steps.push({ expect: 'never sent', within_ms: 600000 });

// The program, its web and network processes: every descendant of the driver.
function tree(root) {
  const parent = new Map();
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      parent.set(Number(d), { ppid: Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]), stat });
    } catch {}
  }
  const out = [];
  for (const [pid, { stat }] of parent) {
    for (let p = parent.get(pid)?.ppid; p; p = parent.get(p)?.ppid) {
      if (p !== root) continue;
      out.push({ pid, comm: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')), fields: stat.slice(stat.lastIndexOf(')') + 2).split(' ') });
      break;
    }
  }
  return out;
}
const ticks = 100;
// utime + stime (and the reaped children's) of the program's processes, in seconds.
const cpu = (root) =>
  tree(root)
    .filter((p) => p.comm !== 'WebKitWebDriver')
    .reduce((s, p) => s + (Number(p.fields[11]) + Number(p.fields[12]) + Number(p.fields[13]) + Number(p.fields[14])) / ticks, 0);
// The X server's own CPU: every painted frame of the window reaches it.
const xProc = xServer();
const xCpu = () => (xProc ? procCpu([proc(xProc.pid)].filter(Boolean), { own: true }) : 0);
const both = (root) => ({ brask: cpu(root), x: xCpu() });
const since = (a, b) => ({ brask: b.brask - a.brask, x: b.x - a.x, all: b.brask - a.brask + b.x - a.x });
const cpuText = (c) => `${c.all.toFixed(2)} s CPU (Brask ${c.brask.toFixed(2)} s, X server ${c.x.toFixed(2)} s)`;
const brask = (root) => tree(root).filter((p) => p.comm !== 'WebKitWebDriver').map((p) => proc(p.pid)).filter(Boolean);
// The threads that spent the most between two readings of threadCpu.
const busiest = (a, b, n = 5) =>
  [...b]
    .map(([name, t]) => [name, t - (a.get(name) ?? 0)])
    .filter(([, t]) => t >= 0.01)
    .sort((x, y) => y[1] - x[1])
    .slice(0, n)
    .map(([name, t]) => `${name} ${t.toFixed(2)}`)
    .join(', ');
const results = {};

// PSS, and the anonymous part of it: the shared libraries' share of PSS moves with the number of other
// WebKit processes on the machine, so on a shared machine only the anonymous part compares between floods.
const webPss = (root) => {
  const web = tree(root).find((p) => p.comm.startsWith('WebKitWebProc'));
  const text = readFileSync(`/proc/${web.pid}/smaps_rollup`, 'utf8');
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(text)[1]) / 1024;
  return { all: field('Pss'), anon: field('Pss_Anon') };
};
const growth = (list, key) => `${list.at(-1)[key].toFixed(0)} vs ${list[0][key].toFixed(0)} MB (${(((list.at(-1)[key] - list[0][key]) / list[0][key]) * 100).toFixed(0)} %)`;

const home = makeHome();
const game = await Game.start({ steps });
let app;
const report = [];
const say = (text) => {
  console.log(text);
  report.push(text);
};
try {
  // ROAD_ENV=NAME=VALUE,... gives the program more variables (renderer settings, say).
  const env = Object.fromEntries((process.env.ROAD_ENV ?? '').split(',').filter(Boolean).map((kv) => [kv.slice(0, kv.indexOf('=')), kv.slice(kv.indexOf('=') + 1)]));
  // ROAD_GTK=name=value,... are GTK settings for the run (gtk-cursor-blink-time=..., say), through the
  // home's own settings.ini as a desktop would set them.
  if (process.env.ROAD_GTK) {
    mkdirSync(join(home.dirs.XDG_CONFIG_HOME, 'gtk-3.0'), { recursive: true });
    writeFileSync(join(home.dirs.XDG_CONFIG_HOME, 'gtk-3.0', 'settings.ini'), `[Settings]\n${process.env.ROAD_GTK.split(',').join('\n')}\n`);
  }
  app = await App.start(home, { env });
  await app.setTimeouts(600_000);
  const root = app.driver.pid;
  // The size the peers' windows are compared at.
  await app.setWindowRect({ width: 1000, height: 700 });
  await invoke(app, 'save_profile', { profile: { name: 'Road', host: '127.0.0.1', port: game.port } });
  await app.execute('location.reload()');
  await app.waitFor(() => app.execute('return document.readyState === "complete" && !!window.__brask'));
  await openWorld(app, 'Road');
  await game.waitFor((e) => e.opened);
  await app.waitFor(() => app.execute(`return !document.querySelector(arguments[0] + ' input.command-line').disabled`, [view]));
  // The page numbers its tabs from its load: the first tab of this load.
  const { ok: start } = await invoke(app, 'shell:page_start');
  const sid = JSON.parse(typeof start === 'string' ? start : JSON.stringify(start)).load * 65536 + 1;
  const send = async (text) => {
    const answer = await invoke(app, 'send', { sid, text });
    if (answer.err !== undefined) throw new Error(`send ${text}: ${JSON.stringify(answer.err)}`);
  };

  // The page's own record: every frame's time, deliveries, and when a row with a given text was on screen.
  await app.execute(
    `const view = arguments[0];
     const r = { frames: [], deliveries: 0, firstAt: null, want: null, seenAt: null, keys: [] };
     window.__road = r;
     const deliver = window.__braskDeliver;
     window.__braskDeliver = (...args) => {
       r.deliveries += 1;
       if (r.firstAt === null) r.firstAt = Date.now();
       return deliver(...args);
     };
     const tick = (now) => {
       r.frames.push(now);
       if (r.want !== null && r.seenAt === null) {
         const scroll = document.querySelector('.session-view .game-output .output-scroll');
         const rows = scroll ? scroll.querySelectorAll('.row') : [];
         for (let i = rows.length - 1; i >= 0 && i >= rows.length - 4; i--) {
           if (rows[i].textContent !== r.want) continue;
           const box = rows[i].getBoundingClientRect();
           const area = scroll.getBoundingClientRect();
           if (box.bottom <= area.bottom + 1 && box.top >= area.top - 1) r.seenAt = Date.now();
         }
       }
       requestAnimationFrame(tick);
     };
     // The frame loop starts with the first measure that reads frames: running from the start, it would
     // wake the page every frame and be counted in the idle and trickle figures.
     let ticking = false;
     window.__roadArm = (want) => {
       r.frames = []; r.deliveries = 0; r.firstAt = null; r.want = want; r.seenAt = null;
       if (!ticking) requestAnimationFrame(tick);
       ticking = true;
     };`,
    [view],
  );
  const frames = async () => {
    const f = await app.execute('return window.__road.frames');
    return f.slice(1).map((t, i) => t - f[i]).sort((a, b) => a - b);
  };

  // ROAD_CSS adds rules to the page, to try a drawing change without a build.
  if (process.env.ROAD_CSS)
    await app.execute('const s = new CSSStyleSheet(); s.replaceSync(arguments[0]); document.adoptedStyleSheets = [...document.adoptedStyleSheets, s];', [process.env.ROAD_CSS]);
  // floor.mjs's box is this size (FLOOR_BOX).
  const box = await app.execute(`const b = document.querySelector(arguments[0] + ' .game-output .output-scroll'); return b.clientWidth + 'x' + b.clientHeight`, [view]);
  // The floor draws a box of this size, so that both paint the same area (rounds.mjs passes it on).
  results.box = box;
  say(`road from loop to screen, ${process.env.BRASK_BINARY ?? 'build/brask'}${process.env.ROAD_ENV ? ` with ${process.env.ROAD_ENV}` : ''}${process.env.ROAD_GTK ? ` with GTK ${process.env.ROAD_GTK}` : ''}${process.env.ROAD_CSS ? ` and ${process.env.ROAD_CSS}` : ''}; the game output's scroll box ${box}`);
  // ROAD_SETTLE_SECONDS (3) before the idle phase: the caret rests 10 s after the last key or click,
  // and WebDriver's input is neither, so 12 measures a caret already at rest.
  await sleep(Number(process.env.ROAD_SETTLE_SECONDS ?? 3) * 1000);
  if (phases.has('idle')) {
    const c0 = both(root);
    const w0 = threadWakeups(brask(root));
    const t0 = threadCpu(brask(root));
    const d0 = await app.execute('return window.__road.deliveries');
    await sleep(idleSeconds * 1000);
    const delivered = (await app.execute('return window.__road.deliveries')) - d0;
    const used = since(c0, both(root));
    const w1 = threadWakeups(brask(root));
    const t1 = threadCpu(brask(root));
    const woken = [...w1].map(([name, n]) => [name, (n - (w0.get(name) ?? 0)) / idleSeconds]).filter(([, n]) => n >= 1).sort((a, b) => b[1] - a[1]);
    results.idle = used.all;
    results.wakeups = woken.reduce((a, [, n]) => a + n, 0);
    say(
      `  idle, connected, ${idleSeconds} s: ${cpuText(used)}, ${results.wakeups.toFixed(0)} wakeups a second ` +
        `(${woken.slice(0, 5).map(([name, n]) => `${name} ${n.toFixed(0)}`).join(', ')}), ${delivered} deliveries to the page ` +
        `(load ${load()}); busiest threads: ${busiest(t0, t1)}`,
    );
  }

  // The trickles: CPU over their 20 s, counted from the command to 1 s after the game's last line.
  const timed = async (key, label, command, seconds) => {
    if (!trickles.has(key)) return;
    const from = both(root);
    const t0 = threadCpu(brask(root));
    await send(command);
    await sleep(seconds * 1000 + 1000);
    const used = since(from, both(root));
    results[key] = used.all;
    say(`  ${label}: ${cpuText(used)} (load ${load()}); busiest threads: ${busiest(t0, threadCpu(brask(root)))}`);
  };
  // ROAD_JS runs in the page once the session is open, to try a change without a build.
  if (process.env.ROAD_JS) await app.execute(process.env.ROAD_JS);
  if (phases.has('trickle')) {
    await timed('fifty', '50 lines/s for 20 s, session tab in front', 'go50', 20);
    await timed('five', '5 lines/s for 20 s, session tab in front', 'go5', 20);
    if (trickles.has('home')) {
      await app.execute(`[...document.querySelectorAll('.tab-bar button.tab')].find((b) => b.textContent.trim() === 'Home').click()`);
      await sleep(1000);
    }
    await timed('home', '50 lines/s for 20 s, home tab in front', 'home50', 20);
    if (trickles.has('home')) {
      await app.execute(`document.querySelector('.tab-bar .tab.session').click()`);
      await sleep(1000);
    }
  }

  const pss = [];
  // Each of the program's processes: its PSS and the anonymous part of it, in MB.
  const perProcess = () =>
    brask(root)
      .map((p) => {
        try {
          const text = readFileSync(`/proc/${p.pid}/smaps_rollup`, 'utf8');
          const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(text)[1]) / 1024;
          return `${p.comm} ${field('Pss').toFixed(0)} (anon ${field('Pss_Anon').toFixed(0)})`;
        } catch {
          return null;
        }
      })
      .filter(Boolean)
      .join(', ');
  if (floods) say(`  before the floods: PSS by process ${perProcess()} MB (load ${load()})`);
  for (let k = 1; k <= floods; k++) {
    if (k === 2) await invoke(app, 'set_triggers', { sid, triggers: ruleList.slice(0, 1000) });
    if (k === 3) await invoke(app, 'set_triggers', { sid, triggers: [] });
    const marker = `End of flood ${k}.`;
    await app.execute('window.__roadArm(arguments[0])', [marker]);
    const from = cpu(root);
    await send(`flood${k}`);
    await app.waitFor(() => app.execute('return window.__road.seenAt !== null'), 600_000);
    const used = cpu(root) - from;
    const r = await app.execute('return { firstAt: window.__road.firstAt, seenAt: window.__road.seenAt, deliveries: window.__road.deliveries }');
    const gaps = await frames();
    await sleep(3000);
    // The program's processes (its own, the web and network processes), without the driver that started it.
    const all = brask(root).reduce((sum, p) => sum + pssOf(p.pid), 0);
    pss.push(webPss(root));
    results[`flood${k}`] = r.seenAt - r.firstAt;
    results.floodPss = all;
    results[`flood${k}Gap`] = gaps.at(-1);
    say(
      `  flood ${k}, ${floodLines} lines, ${k === 2 ? '1,000' : '0'} triggers: first delivery to last line on screen ${r.seenAt - r.firstAt} ms, ` +
        `${used.toFixed(2)} s CPU, ${r.deliveries} deliveries, frame gap median ${quantile(gaps, 0.5).toFixed(1)} ms, longest ${gaps.at(-1).toFixed(1)} ms; ` +
        `3 s after: all processes' PSS ${all.toFixed(0)} MB, the web process's ${pss.at(-1).all.toFixed(0)} MB, anonymous ${pss.at(-1).anon.toFixed(0)} MB (load ${load()})`,
    );
    say(`    by process: ${perProcess()} MB`);
  }
  if (floods > 1)
    say(`  web process PSS after flood ${floods} vs after flood 1: ${growth(pss, 'all')}; anonymous ${growth(pss, 'anon')}`);

  if (phases.has('long')) {
    await app.execute('window.__roadArm(arguments[0])', ['End of the long line.']);
    const from = cpu(root);
    await send('long');
    const longSeen = await app.waitFor(() => app.execute('return window.__road.seenAt !== null'), 60_000).then(() => true, () => false);
    const gaps = await frames();
    say(
      `  1 MB without a newline: longest frame gap ${gaps.at(-1).toFixed(1)} ms, ${(cpu(root) - from).toFixed(2)} s CPU` +
        `${longSeen ? '' : ', its end not seen on screen within 60 s'} (load ${load()})`,
    );
  }

  if (phases.has('keys')) {
    // Keystrokes while 1,000 lines a second arrive, the map and the vitals open: from the key's event to
    // the first frame after the page took it.
    for (const label of ['Map', 'Vitals'])
      await app.execute(`document.querySelector(arguments[0] + ' .session-toolbar [aria-label="' + arguments[1] + '"]')?.click()`, [view, label]);
    await sleep(1000);
    await app.execute(
      `const input = document.querySelector(arguments[0] + ' input.command-line');
       const r = window.__road;
       r.keys = [];
       input.addEventListener('keydown', (e) => {
         const down = e.timeStamp;
         requestAnimationFrame(() => r.keys.push(performance.now() - down));
       }, true);`,
      [view],
    );
    await app.execute('window.__roadArm(arguments[0])', ['End of busy.']);
    const from = cpu(root);
    await send('busy');
    await sleep(2000);
    await app.execute(`document.querySelector(arguments[0] + ' input.command-line').focus()`, [view]);
    for (let i = 0; i < 40; i++) {
      await app.typeKeys('abcdefghij'[i % 10]);
      await sleep(150);
    }
    await app.waitFor(() => app.execute('return window.__road.seenAt !== null'), 60_000).catch(() => {});
    const keys = (await app.execute('return window.__road.keys')).sort((a, b) => a - b);
    const gaps = await frames();
    Object.assign(results, { keyMedian: quantile(keys, 0.5), keyP95: quantile(keys, 0.95), busyGap: gaps.at(-1) });
    say(
      `  keystroke to painted character at 1,000 lines/s, map and vitals open: median ${quantile(keys, 0.5).toFixed(1)} ms, ` +
        `p95 ${quantile(keys, 0.95).toFixed(1)} ms over ${keys.length} keys; longest frame gap ${gaps.at(-1).toFixed(1)} ms, ` +
        `${(cpu(root) - from).toFixed(2)} s CPU (load ${load()})`,
    );
  }
  // One line for bench/window/rounds.mjs to take medians from.
  console.log(`RESULT ${JSON.stringify(results)}`);
} finally {
  await app?.stop();
  game.stop();
  home.remove();
}
