// An evening left connected, in the real window under Xvfb: for MINUTES minutes (the first argument, 60 by
// default) two tabs. "Evening", in front with the map and vitals open: coloured lines at 5 a second with a burst
// of 2,000 every 3 minutes, GMCP Room.Info every 10 s and Char.Vitals every 2 s, 200 triggers, 20 aliases, a
// variable, a transcript, a 5 s timer and a plugin whose panel gets a message a second (a trigger on the game's
// "tick N" lines). "Flaky", behind it: a game that ends each connection after 20-40 s, in turn by a close, a
// reset, or a stall (it stops reading and goes quiet for 15 s, then resets); the tab reconnects by itself after
// the last two, and the bench clicks its Reconnect after a close.
// Every minute it prints, per process (the program, its web and network processes): RSS, PSS, private and
// anonymous memory, descriptors, threads and the processor time used so far in seconds; then the data folder's files and their sizes. Judge growth on
// anonymous memory: PSS moves whenever another WebKit program starts or ends on the machine. The last lines
// compare the goals' spans (the program from minute 15, the web process from minute 10 and 25, to the end).
// Beside the memory each minute: JavaScriptCore's full and eden collections in that minute (from its own log,
// JSC_logGC=1 in the program's environment, which the web process inherits), and how many of the full ones
// the page asked for (the web process extension's collections). The engine takes one of two states in a
// start's first minute and keeps it: full collections of its own every few seconds, or none after the first
// minute. So the soak starts the program several times and reports each start's state and growth apart.
// Needs `make build`; run by hand:
//   xvfb-run -a -s "-screen 0 1280x800x24" node bench/window/soak.mjs 60 > soak.txt
//   SOAK_STARTS=5x10,60 xvfb-run -a -s "-screen 0 1280x800x24" node bench/window/soak.mjs > soak.txt
// SOAK_STARTS lists the starts' lengths in minutes, COUNTxMINUTES for several alike (the first argument alone is
// one start). BRASK_BINARY picks another build of the program. SOAK_GC_TIMERS=off loads gc_timers_off.c into the
// program and its web process: the engine's collection timers never run, so a start is in the state where the
// engine has stopped its own full collections whatever it would have chosen.
// Starts do not fit one after another: run several soak.mjs side by side, each on an X display of its own
// (tests/e2e/display.mjs starts one when imported outside the test runner), with homes and ports of their own:
//   for i in 1 2 3; do node --import ./tests/e2e/display.mjs bench/window/soak.mjs 30 > soak-$i.txt & done
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { App, makeHome, processesOf } from '../../tests/e2e/driver.mjs';
import { Game } from '../../tests/e2e/game.mjs';
import { approveAll, inFrame, invoke, openPluginPanel, openWorld, reloadPage, writePlugin } from '../../tests/e2e/page_actions.mjs';
import { triggers as ruleList } from '../../ui/bench/triggers.mjs';
import { load } from './procs.mjs';

const schedule = (process.env.SOAK_STARTS ?? String(process.argv[2] ?? 60)).split(',').flatMap((part) => {
  const [count, length] = part.includes('x') ? part.split('x').map(Number) : [1, Number(part)];
  return Array.from({ length: count }, () => length);
});
// SOAK_PARTS picks the parts by name (all by default): gmcp (the game's GMCP, the map and vitals open), rules
// (triggers, aliases, variables, the timer, the transcript), plugin (the panel's messages), flaky (the second tab),
// bursts. SOAK_ROWS sets the page's scroll-back (the settings' own by default), so its cap can be reached sooner;
// SOAK_ENV=NAME=VALUE,... gives the program (and so its web process) more variables; SOAK_STDERR names a file
// for what the program and the driver wrote to the standard error.
const parts = new Set((process.env.SOAK_PARTS ?? 'gmcp,rules,plugin,flaky,bursts').split(','));
const extraEnv = { JSC_logGC: '1', ...Object.fromEntries((process.env.SOAK_ENV ?? '').split(',').filter(Boolean).map((kv) => [kv.slice(0, kv.indexOf('=')), kv.slice(kv.indexOf('=') + 1)])) };
const timersOff = process.env.SOAK_GC_TIMERS === 'off';
// SOAK_SMAPS names a folder for the web process's /proc/PID/smaps every 5 minutes (bench/window/smaps_diff.py
// tells which mappings grew between two of them).
const smapsDir = process.env.SOAK_SMAPS;
if (smapsDir) mkdirSync(smapsDir, { recursive: true });
if (timersOff) {
  const here = (name) => new URL(name, import.meta.url).pathname;
  const source = here('./gc_timers_off.c');
  const shim = here('../../build/bench-window/gc_timers_off.so');
  if (!existsSync(shim) || statSync(shim).mtimeMs < statSync(source).mtimeMs) {
    mkdirSync(here('../../build/bench-window'), { recursive: true });
    const libs = execFileSync('pkg-config', ['--libs', 'javascriptcoregtk-4.1'], { encoding: 'utf8' }).trim().split(/\s+/);
    execFileSync('cc', ['-O2', '-shared', '-fPIC', '-o', shim, source, ...libs], { stdio: 'inherit' });
  }
  extraEnv.LD_PRELOAD = [shim, process.env.LD_PRELOAD].filter(Boolean).join(':');
}
const view = '.session-view:not([hidden])';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// The scripts run a little longer than asked: their pauses add up to a bit more than wall time says.
let scriptSeconds = 0;

// The evening: 5 lines a second (one of them "tick N" for the plugin), GMCP, a burst every 3 minutes.
function evening() {
  const steps = [{ will: 'gmcp' }, { expect_raw_hex: 'fffdc9', within_ms: 120_000 }, { line: 'Welcome to the evening.' }, { expect: 'go', within_ms: 600_000 }];
  const rooms = ['Hall', 'Kitchen', 'Garden', 'Cellar', 'Tower', 'Stable', 'Chapel', 'Library', 'Armoury', 'Gate'];
  for (let s = 0; s < scriptSeconds; s++) {
    if (parts.has('gmcp') && s % 10 === 0) {
      const num = (s / 10) % 40;
      steps.push({ gmcp: 'Room.Info', data: { num, name: `${rooms[num % 10]} ${num}`, area: 'Keep', exits: { n: (num + 1) % 40, s: (num + 39) % 40 } } });
    }
    if (parts.has('gmcp') && s % 2 === 0) steps.push({ gmcp: 'Char.Vitals', data: { hp: 500 + (s % 300), maxhp: 1000, mp: 200 + (s % 50), maxmp: 300 } });
    if (parts.has('bursts') && s > 0 && s % 180 === 0) steps.push({ flood: 2000, coloured: true });
    steps.push({ line: `tick ${s}` }, { pause_ms: 200 });
    for (let i = 1; i < 5; i++)
      steps.push({ send: `\x1b[1;${31 + ((s + i) % 7)}mA guard\x1b[0m says: the hour is ${s}, line ${i}, \x1b[36mall is well\x1b[0m.\r\n` }, { pause_ms: 200 });
  }
  steps.push({ expect: 'never sent', within_ms: 600_000 });
  return { steps };
}

// The flaky game: connection k lives 20-40 s, then ends by a close, a reset or a stall.
function flaky() {
  const connections = [];
  const count = Math.ceil(scriptSeconds / 20) + 10;
  for (let k = 0; k < count; k++) {
    const life = 20 + ((k * 7) % 21);
    const script = [{ line: `Flaky game, connection ${k}.` }];
    for (let s = 0; s < life; s++) script.push({ line: `\x1b[33mflaky ${k}\x1b[0m second ${s}` }, { pause_ms: 1000 });
    const how = ['fin', 'reset', 'stall'][k % 3];
    if (how === 'stall') script.push({ stop_reading: true }, { pause_ms: 15_000 }, { drop: 'reset' });
    else script.push({ drop: how });
    connections.push(script);
  }
  return { connections };
}

// smaps_rollup and status of one process, in MB and counts; null once it is gone.
function measure(pid) {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const kb = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(rollup)?.[1] ?? 0);
    const status = readFileSync(`/proc/${pid}/status`, 'utf8');
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const [utime, stime] = stat.slice(stat.lastIndexOf(')') + 2).split(' ').slice(11, 13).map(Number);
    return {
      cpu: (utime + stime) / 100,
      rss: kb('Rss') / 1024,
      pss: kb('Pss') / 1024,
      priv: (kb('Private_Clean') + kb('Private_Dirty')) / 1024,
      anon: kb('Anonymous') / 1024,
      fds: readdirSync(`/proc/${pid}/fd`).length,
      threads: Number(/^Threads:\s+(\d+)/m.exec(status)[1]),
    };
  } catch {
    return null;
  }
}

// The program's processes by role: the program itself (the command line is the binary), its web and network processes.
function roles(home) {
  const out = [];
  for (const pid of processesOf(home)) {
    try {
      const cmd = readFileSync(`/proc/${pid}/cmdline`, 'latin1').split('\0');
      const role = cmd[0].includes('WebKitWebProcess') ? 'web' : cmd[0].includes('WebKitNetworkProcess') ? 'network' : cmd[0].endsWith('brask') ? 'main' : null;
      if (role) out.push({ pid, role });
    } catch {}
  }
  const order = { main: 0, web: 1, network: 2 };
  return out.sort((a, b) => order[a.role] - order[b.role] || a.pid - b.pid);
}

function files(dir, root = dir, out = []) {
  let entries = [];
  try {
    entries = readdirSync(dir, { withFileTypes: true });
  } catch {
    return out;
  }
  for (const e of entries) {
    const path = join(dir, e.name);
    if (e.isDirectory()) files(path, root, out);
    else if (e.isFile()) out.push([relative(root, path), statSync(path).size]);
  }
  return out;
}
// JavaScriptCore's collections in a piece of the program's standard error: each logged collection names its
// scope; the extension writes a line for each collection the page asked for.
function collections(text) {
  const count = (re) => (text.match(re) ?? []).length;
  return { full: count(/FullCollection/g), eden: count(/EdenCollection/g), asked: count(/brask: full collection asked/g) };
}

const kib = (bytes) => (bytes >= 10 * 1024 * 1024 ? `${(bytes / 1024 / 1024).toFixed(1)}M` : bytes >= 1024 ? `${(bytes / 1024).toFixed(0)}K` : `${bytes}B`);

async function soak(minutes, index) {
  scriptSeconds = Math.ceil(minutes * 60 * 1.1) + 120;
  const home = makeHome();
  writePlugin(home, 'pulse', {
    title: 'Pulse',
    lua: 'function pulse(n) Panel.send({ n = n, text = ("pulse "):rep(20) }) end\n',
    html: '<p id="last">none</p>',
    js: `window.taken = 0;
  client.plugin.onMessage((m) => {
    window.taken += 1;
    client.text('last', 'pulse ' + m.n + ' (' + window.taken + ' taken)');
  });
  `,
  });
  // The plugin's trigger: written into its manifest as a plugin would ship it.
  {
    const file = join(home.dirs.HOME, 'Documents', 'Brask', 'Plugins', 'pulse', 'plugin.json');
    const manifest = JSON.parse(readFileSync(file, 'utf8'));
    manifest.rules = { triggers: [{ id: 'pulse', name: 'Pulse', pattern: '^tick (?<n>\\d+)$', action: { kind: 'code', source: 'pulse(tonumber(matches.n))' } }] };
    writeFileSync(file, JSON.stringify(manifest));
  }
  const games = { evening: await Game.start(evening()), flaky: await Game.start(flaky()) };
  let app;
  let summary = null;
  try {
    app = await App.start(home, { env: extraEnv });
    if (process.env.SOAK_ROWS) {
      const { ok: settings } = await invoke(app, 'get_settings');
      const set = await invoke(app, 'save_settings', { settings: { ...settings, scrollback_lines: Number(process.env.SOAK_ROWS) } });
      if (set.err) throw new Error(`save settings: ${JSON.stringify(set.err)}`);
    }
    await app.setTimeouts(600_000);
    const aliases = Array.from({ length: 20 }, (_, i) => ({ id: `a${i}`, name: `alias ${i}`, pattern: `^al${i}$`, action: { kind: 'send', command: `say alias ${i}` } }));
    const rules = {
      log_session: true,
      triggers: ruleList.slice(0, 200), aliases,
      timers: [{ id: 'clock', name: 'Clock', enabled: true, interval_secs: 5, command: 'time', mode: 'every' }],
      variables: [{ name: 'target', value: 'orc' }],
    };
    const panes = {
      vitals: {
        vitals: [
          { id: 'hp', label: 'HP', value: 'Char.Vitals.hp', max: 'Char.Vitals.maxhp', color: '' },
          { id: 'mp', label: 'MP', value: 'Char.Vitals.mp', max: 'Char.Vitals.maxmp', color: '' },
        ],
        layout: '',
      },
      map: {
        id: 'Room.Info.num', name: 'Room.Info.name', exits: 'Room.Info.exits', environment: '', desc: '', area: 'Room.Info.area',
        shape: 'square', fields: [{ options: [{ label: '', path: '' }] }],
      },
    };
    const evening = { name: 'Evening', host: '127.0.0.1', port: games.evening.port, ...(parts.has('rules') ? rules : {}), ...(parts.has('gmcp') ? panes : {}) };
    const saved = parts.has('plugin') ? await approveAll(app, evening) : await invoke(app, 'save_profile', { profile: evening });
    if (saved.err) throw new Error(`save Evening: ${JSON.stringify(saved.err)}`);
    const flakySaved = await invoke(app, 'save_profile', { profile: { name: 'Flaky', host: '127.0.0.1', port: games.flaky.port, auto_reconnect: true } });
    if (flakySaved.err) throw new Error(`save Flaky: ${JSON.stringify(flakySaved.err)}`);
    await reloadPage(app);
    if (parts.has('flaky')) {
      await openWorld(app, 'Flaky');
      await games.flaky.waitFor((e) => e.opened, 120_000);
    }
    await openWorld(app, 'Evening');
    await games.evening.waitFor((e) => e.opened, 120_000);
    await app.waitFor(() => app.execute(`return !document.querySelector(arguments[0] + ' input.command-line').disabled`, [view]), 120_000);
    if (parts.has('gmcp'))
      for (const label of ['Map', 'Vitals'])
        await app.execute(`document.querySelector(arguments[0] + ' .session-toolbar [aria-label="' + arguments[1] + '"]')?.click()`, [view, label]);
    if (parts.has('plugin')) await openPluginPanel(app, 'Pulse', 'pulse');
    await app.sendKeys(`${view} input.command-line`, 'go\uE007');
    await games.evening.waitFor((e) => e.line === 'go', 60_000);

    // A close by the game is an end the tab does not retry by itself (a reset or a stall is): the player clicks
    // Reconnect in the tab behind, as one looking in now and then would.
    let soaking = true;
    let clicks = 0;
    const reconnector = (async () => {
      while (soaking && parts.has('flaky')) {
        const clicked = await app
          .execute(
            `const b = [...document.querySelectorAll('.session-view[hidden] .session-toolbar button')].find((e) => e.textContent.trim() === 'Reconnect');
             b?.click();
             return !!b;`,
          )
          .catch(() => false);
        if (clicked) clicks += 1;
        await sleep(3000);
      }
    })();

    console.log(`start ${index + 1} of ${schedule.length}: ${minutes} minutes of the evening scene (${[...parts].join(', ')}${process.env.SOAK_ROWS ? `, ${process.env.SOAK_ROWS} rows` : ''}${process.env.SOAK_ENV ? `, ${process.env.SOAK_ENV}` : ''}${timersOff ? ", the engine's collection timers off" : ''}), ${process.env.BRASK_BINARY ?? 'build/brask'}; memory in MB (anon = Anonymous of smaps_rollup, priv = private clean + dirty)`);
    const rows = [];
    const started = Date.now();
    let logged = 0;
    for (let minute = 0; minute <= minutes; minute++) {
      await sleep(Math.max(0, started + minute * 60_000 - Date.now()));
      const procs = roles(home.dirs.HOME).map((p) => ({ ...p, ...measure(p.pid) })).filter((p) => p.rss !== undefined);
      const reconnections = games.flaky.events.filter((e) => e.opened).length - 1;
      const lines = games.evening.events.filter((e) => e.line !== undefined).length;
      // What the page's document holds, as its nodes and style rules live outside the script heap.
      const dom = await app
        .execute(
          `const walk = document.createTreeWalker(document, NodeFilter.SHOW_ALL);
           let nodes = 1;
           while (walk.nextNode()) nodes++;
           let rules = 0;
           for (const sheet of document.styleSheets) try { rules += sheet.cssRules.length; } catch {}
           return nodes + ' nodes, ' + rules + ' rules, ' + document.querySelectorAll('iframe').length + ' frames';`,
        )
        .catch((e) => `dom not read: ${e.message}`);
      const log = app.stderr();
      const gc = collections(log.slice(logged));
      logged = log.length;
      rows.push({ minute, procs, gc });
      if (smapsDir && minute % 5 === 0)
        for (const p of procs.filter((q) => q.role === 'web'))
          try {
            writeFileSync(join(smapsDir, `start-${index + 1}-web-${p.pid}-minute-${minute}.smaps`), readFileSync(`/proc/${p.pid}/smaps`));
          } catch {}
      const cells = procs.map((p) => `${p.role} ${p.pid}: rss ${p.rss.toFixed(1)} pss ${p.pss.toFixed(1)} priv ${p.priv.toFixed(1)} anon ${p.anon.toFixed(1)} fds ${p.fds} threads ${p.threads} cpu ${p.cpu.toFixed(1)}`);
      console.log(`minute ${minute} (load ${load()}, flaky reconnections ${reconnections}, ${clicks} by Reconnect, lines the client sent to the evening ${lines}, ${dom}) | collections full ${gc.full} (${gc.asked} asked) eden ${gc.eden} | ${cells.join(' | ')}`);
      const data = [
        ...files(join(home.dirs.HOME, 'Documents', 'Brask')).filter(([path]) => !path.startsWith('Plugins/')).map(([p, s]) => [`Documents/Brask/${p}`, s]),
        ...files(home.dirs.XDG_DATA_HOME).map(([p, s]) => [`data/${p}`, s]),
        ...files(home.dirs.XDG_CONFIG_HOME).map(([p, s]) => [`config/${p}`, s]),
      ];
      console.log(`  files: ${data.map(([p, s]) => `${p} ${kib(s)}`).join(', ')}`);
    }

    soaking = false;
    await reconnector;
    if (parts.has('plugin')) {
      const taken = await inFrame(app, 'pulse', 'return window.taken').catch((e) => e.message);
      console.log(`the plugin panel took ${taken} messages`);
    }

    // The goals' spans, on anonymous memory.
    const at = (minute, role) => rows.find((r) => r.minute === minute)?.procs.find((p) => p.role === role);
    const span = (role, from) => {
      const a = at(Math.min(from, minutes), role);
      const b = at(minutes, role);
      return a && b ? `${a.anon.toFixed(1)} -> ${b.anon.toFixed(1)} MB (${(b.anon - a.anon).toFixed(1)} MB, ${(((b.anon - a.anon) / a.anon) * 100).toFixed(1)} %)` : 'not measured';
    };
    const range = (key) => {
      const values = rows.flatMap((r) => r.procs.map((p) => `${p.role}:${p[key]}`));
      const byRole = {};
      for (const v of values) {
        const [role, n] = v.split(':');
        (byRole[role] ??= []).push(Number(n));
      }
      return Object.entries(byRole).map(([role, list]) => `${role} ${Math.min(...list)}-${Math.max(...list)}`).join(', ');
    };
    console.log(`main process anonymous memory, minute 15 to the end: ${span('main', 15)}`);
    console.log(`web process anonymous memory, minute 25 to the end: ${span('web', 25)}`);
    const from = Math.min(10, Math.ceil(minutes / 3));
    console.log(`web process anonymous memory, minute ${from} to the end: ${span('web', from)}`);
    // The engine's own full collections after the first minute: none is the state where it stopped them.
    const own = rows.filter((r) => r.minute >= 2).reduce((n, r) => n + r.gc.full - r.gc.asked, 0);
    const asked = rows.reduce((n, r) => n + r.gc.asked, 0);
    const a = at(from, 'web');
    const b = at(minutes, 'web');
    summary = { minutes, from, own, asked, growth: a && b ? ((b.anon - a.anon) / a.anon) * 100 : NaN, a: a?.anon, b: b?.anon };
    console.log(`descriptors over the run: ${range('fds')}; threads: ${range('threads')} (load ${load()})`);
  } finally {
    if (process.env.SOAK_STDERR && app) writeFileSync(process.env.SOAK_STDERR, app.stderr());
    await app?.stop();
    games.evening.stop();
    games.flaky.stop();
    home.remove();
  }
  return summary;
}

const summaries = [];
for (let i = 0; i < schedule.length; i++) summaries.push(await soak(schedule[i], i));
console.log('starts:');
for (const [i, r] of summaries.entries()) {
  if (!r) {
    console.log(`  ${i + 1}: not measured`);
    continue;
  }
  const state = r.own ? `the engine's own full collections went on (${r.own} after minute 1)` : "the engine's own full collections stopped after minute 1";
  console.log(`  ${i + 1}: ${r.minutes} min, web anon minute ${r.from} to the end ${r.a?.toFixed(1)} -> ${r.b?.toFixed(1)} MB (${r.growth.toFixed(1)} %); ${state}; ${r.asked} asked by the page`);
}
