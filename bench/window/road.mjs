// The road from the session loop to the screen, in the real window under Xvfb, one connection to the
// loopback game server, phase by phase: the CPU time of all Brask processes while idle, at 50 and
// 5 lines a second with the session tab in front and at 50 with the home tab in front; eight floods
// of 100,000 coloured lines (the second with 1,000 regex triggers): first delivery to last line on
// screen, the longest gap between painted frames and the web process's PSS 3 s after each; 1 MB
// without a newline (longest frame); and keystroke to painted character while 1,000 lines a second
// arrive with the map and vitals open. CPU figures are printed beside the wall times because a shared
// machine's load makes wall times noisy. Needs `make build`; run by hand:
//   xvfb-run -a -s "-screen 0 1280x800x24" node bench/window/road.mjs
// BRASK_BINARY picks another build of the program; ROAD_PHASES picks phases by name (idle, trickle,
// floods, long, keys; all by default), ROAD_FLOODS the number of floods.
import { readdirSync, readFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { App, makeHome } from '../../tests/e2e/driver.mjs';
import { Game } from '../../tests/e2e/game.mjs';
import { invoke, openWorld } from '../../tests/e2e/page_actions.mjs';
import { triggers as ruleList } from '../../ui/bench/triggers.mjs';

const phases = new Set((process.env.ROAD_PHASES ?? 'idle,trickle,floods,long,keys').split(','));
const floods = phases.has('floods') ? Number(process.env.ROAD_FLOODS ?? 8) : 0;
const floodLines = 100_000;
const longLine = 1 << 20;
const view = '.session-view:not([hidden])';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
const load = () => loadavg()[0].toFixed(1);

const trickle = (n, pauseMs, label) => Array.from({ length: n }, (_, i) => [{ line: `${label} line ${i}` }, { pause_ms: pauseMs }]).flat();
const steps = [];
if (phases.has('trickle'))
  steps.push(
    { expect: 'go50', within_ms: 600000 }, ...trickle(1000, 20, 'fifty'),
    { expect: 'go5', within_ms: 600000 }, ...trickle(100, 200, 'five'),
    { expect: 'home50', within_ms: 600000 }, ...trickle(1000, 20, 'home'),
  );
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
  app = await App.start(home);
  await app.setTimeouts(600_000);
  const root = app.driver.pid;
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

  say(`road from loop to screen, ${process.env.BRASK_BINARY ?? 'build/brask'}`);
  await sleep(3000);
  if (phases.has('idle')) {
    const c0 = cpu(root);
    await sleep(5000);
    say(`  idle, connected, 5 s: ${(cpu(root) - c0).toFixed(2)} s CPU (load ${load()})`);
  }

  // The trickles: CPU over their 20 s, counted from the command to 1 s after the game's last line.
  const timed = async (command, seconds) => {
    const from = cpu(root);
    await send(command);
    await sleep(seconds * 1000 + 1000);
    return cpu(root) - from;
  };
  if (phases.has('trickle')) {
    say(`  50 lines/s for 20 s, session tab in front: ${(await timed('go50', 20)).toFixed(2)} s CPU (load ${load()})`);
    say(`  5 lines/s for 20 s, session tab in front: ${(await timed('go5', 20)).toFixed(2)} s CPU (load ${load()})`);
    await app.execute(`[...document.querySelectorAll('.tab-bar button.tab')].find((b) => b.textContent.trim() === 'Home').click()`);
    await sleep(1000);
    say(`  50 lines/s for 20 s, home tab in front: ${(await timed('home50', 20)).toFixed(2)} s CPU (load ${load()})`);
    await app.execute(`document.querySelector('.tab-bar .tab.session').click()`);
    await sleep(1000);
  }

  const pss = [];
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
    pss.push(webPss(root));
    say(
      `  flood ${k}, ${floodLines} lines, ${k === 2 ? '1,000' : '0'} triggers: first delivery to last line on screen ${r.seenAt - r.firstAt} ms, ` +
        `${used.toFixed(2)} s CPU, ${r.deliveries} deliveries, frame gap median ${quantile(gaps, 0.5).toFixed(1)} ms, longest ${gaps.at(-1).toFixed(1)} ms; ` +
        `web process PSS 3 s after ${pss.at(-1).all.toFixed(0)} MB, anonymous ${pss.at(-1).anon.toFixed(0)} MB (load ${load()})`,
    );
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
    say(
      `  keystroke to painted character at 1,000 lines/s, map and vitals open: median ${quantile(keys, 0.5).toFixed(1)} ms, ` +
        `p95 ${quantile(keys, 0.95).toFixed(1)} ms over ${keys.length} keys; longest frame gap ${gaps.at(-1).toFixed(1)} ms, ` +
        `${(cpu(root) - from).toFixed(2)} s CPU (load ${load()})`,
    );
  }
} finally {
  await app?.stop();
  game.stop();
  home.remove();
}
