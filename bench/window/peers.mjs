// The peers on road.mjs's rows: TinTin++ (/usr/games/tt++) and TinyFugue (/usr/bin/tf5), each in an
// xterm window under Xvfb, connected to the loopback game server with the same steps and bytes: the
// CPU time of the peer, its xterm and the X server while idle for ROAD_IDLE_SECONDS (20) and at 50 and 5 lines a second for 20 s; two
// floods of 100,000 coloured lines, the second with road.mjs's 1,000 regex triggers in the peer's own
// trigger form (checked afterwards to answer, gag and stay anchored as ours do): the game's first
// byte to the last line written out by the peer and to xterm having taken it in, and the CPU of peer
// and terminal apart. Run by hand after `apt-get install xterm tintin++ tf5` and `make build` (for
// build/tools/brask-game-server); to set Brask beside them in one run:
//   xvfb-run -a -s "-screen 0 1280x800x24" bash -c \
//     'ROAD_PHASES=idle,trickle,floods ROAD_FLOODS=2 node bench/window/road.mjs; node bench/window/peers.mjs'
// PEERS picks peers by name (tintin, tinyfugue; both by default); PEERS_TERMINAL=pty runs them in a
// bare pseudo-terminal whose output is read and dropped, without X.
//
// What differs from Brask's measure: a peer writes cells to a terminal, Brask lays out and paints
// rows in a web view. "Taken in" is xterm answering a status request written right behind the last
// line: it draws what it parses before answering, but its jump scroll (on by default) may skip lines
// that scrolled past; Brask's "on screen" is the row seen in the view on a painted frame. The flood
// is timed from the game reading the command (its first byte follows at once) and, nearer Brask's
// count from the page's first delivery, from the peer writing out the flood's first line. TinTin++
// fires at most one action per line (its own rule); TinyFugue's triggers fall through, as ours that
// do not stop. A peer has no home tab, so that row is not here. The pty helper (peer_pty.py, since
// node has no pseudo-terminal) is counted apart; the X server is counted, as in road.mjs.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { Game } from '../../tests/e2e/game.mjs';
import { triggers as ruleList } from '../../ui/bench/triggers.mjs';
import { cpu, load, proc, pss, tree, xServer } from './procs.mjs';

const floodLines = 100_000;
const idleSeconds = Number(process.env.ROAD_IDLE_SECONDS ?? 20);
const rules = ruleList.slice(0, 1000);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const terminal = process.env.PEERS_TERMINAL ?? 'xterm';
const helper = new URL('./peer_pty.py', import.meta.url).pathname;
const xProc = terminal === 'xterm' ? xServer() : null;

// Each peer: how to start it connected, and its form of a case-insensitive regex trigger.
const peers = [
  {
    key: 'tintin',
    name: 'TinTin++',
    binary: '/usr/games/tt++',
    package: 'tintin++',
    start: (dir, port) => {
      writeFileSync(join(dir, 'start.tin'), `#session {bench} {127.0.0.1} {${port}}\n`);
      return ['-G', join(dir, 'start.tin')];
    },
    rule: (r) => (r.action.kind === 'gag' ? `#gag {^%i${r.pattern.slice(1)}}` : `#action {^%i${r.pattern.slice(1)}} {${r.action.command}}`),
    load: (file) => `#read {${file}}`,
  },
  {
    key: 'tinyfugue',
    name: 'TinyFugue',
    binary: '/usr/bin/tf5',
    package: 'tf5',
    start: (dir, port) => {
      writeFileSync(join(dir, 'tfrc'), '');
      return [`-f${join(dir, 'tfrc')}`, '127.0.0.1', String(port)];
    },
    rule: (r) =>
      r.action.kind === 'gag'
        ? `/def -F -mregexp -ag -t'(?i)${r.pattern}' ${r.id}`
        : `/def -F -mregexp -t'(?i)${r.pattern}' ${r.id} = ${r.action.command}`,
    load: (file) => `/load ${file}`,
  },
];

const fail = (message) => {
  console.error(`peers: ${message}`);
  process.exit(1);
};
const chosen = (process.env.PEERS ?? 'tintin,tinyfugue').split(',');
const unknown = chosen.filter((k) => !peers.some((p) => p.key === k));
if (unknown.length) fail(`PEERS: no peer named ${unknown.join(', ')} (tintin, tinyfugue)`);
const running = peers.filter((p) => chosen.includes(p.key));
const missing = running.filter((p) => !existsSync(p.binary));
if (missing.length) fail(missing.map((p) => `${p.name} is not installed at ${p.binary} (apt-get install ${p.package})`).join('; '));
if (!existsSync(new URL('../../build/tools/brask-game-server', import.meta.url).pathname)) fail('no build/tools/brask-game-server: run `make build` first');
if (terminal === 'xterm' && !existsSync('/usr/bin/xterm')) fail('xterm is not installed (apt-get install xterm), or set PEERS_TERMINAL=pty');
if (terminal === 'xterm' && !process.env.DISPLAY) fail('no DISPLAY: run under xvfb-run, or set PEERS_TERMINAL=pty');

const trickle = (n, pauseMs, label) => Array.from({ length: n }, (_, i) => [{ line: `${label} line ${i}` }, { pause_ms: pauseMs }]).flat();
// What the triggers must do, as ours: answer "pattern 5" and "PATTERN 1", leave "xpattern 2", gag
// "pattern 3", and both answer and gag "pattern 998" (it matches "^pattern 9" too, and no rule stops).
const check = ['pattern 5', 'PATTERN 1', 'xpattern 2', 'pattern 3', 'pattern 998'];
const answers = ['say 5', 'say 1', 'say 998'];
const gagged = ['pattern 3', 'pattern 998'];
const steps = [
  { expect: 'go50', within_ms: 600000 }, ...trickle(1000, 20, 'fifty'),
  { expect: 'go5', within_ms: 600000 }, ...trickle(100, 200, 'five'),
  { expect: 'flood1', within_ms: 600000 }, { flood: floodLines, coloured: true }, { line: 'End of flood 1.' },
  { expect: 'flood2', within_ms: 600000 }, { flood: floodLines, coloured: true }, { line: 'End of flood 2.' },
  { expect: 'check', within_ms: 600000 }, ...check.map((line) => ({ line })), { line: 'End of check.' },
  { expect: 'never sent', within_ms: 600000 },
];

// One peer in its terminal, driven through the pty helper's socket.
async function startPeer(peer, dir, port) {
  const socketPath = join(dir, 'control.sock');
  const server = createServer();
  const connected = new Promise((resolve) => server.once('connection', resolve));
  await new Promise((resolve) => server.listen(socketPath, resolve));
  const inner = ['python3', helper, socketPath, peer.binary, ...peer.start(dir, port)];
  const env = { ...process.env, HOME: dir, LANG: 'C.UTF-8' };
  const child =
    terminal === 'xterm'
      ? spawn('xterm', ['-geometry', '150x45+0+0', '-fa', 'DejaVu Sans Mono', '-fs', '9', '-bg', 'black', '-fg', 'gray85', '-e', ...inner], { env, stdio: 'ignore' })
      : spawn(inner[0], inner.slice(1), { env, stdio: ['ignore', 'ignore', 'inherit'] });
  const exited = new Promise((_, reject) => child.once('exit', (code) => reject(new Error(`${peer.name}'s ${terminal} ended early (${code})`))));
  const sock = await Promise.race([connected, exited]);
  const waiting = new Map();
  // A peer that dies mid-flood would leave its watches waiting for ever.
  sock.on('close', () => {
    for (const [text, settle] of waiting) settle(new Error(`${peer.name} ended before "${text}" came out`));
    waiting.clear();
  });
  const first = new Promise((resolve) => {
    createInterface({ input: sock }).on('line', (line) => {
      const m = JSON.parse(line);
      if (m.relay !== undefined) return resolve(m);
      waiting.get(m.text)?.(m);
      waiting.delete(m.text);
    });
  });
  const { relay, peer: peerPid } = await Promise.race([first, exited]);
  exited.catch(() => {});
  return {
    type: (text) => sock.write(JSON.stringify({ type: `${text}\r` }) + '\n'),
    watch: (text) => {
      const seen = new Promise((resolve, reject) => waiting.set(text, (m) => (m instanceof Error ? reject(m) : resolve(m))));
      sock.write(JSON.stringify({ watch: text }) + '\n');
      return seen;
    },
    cpu: () => ({
      peer: cpu(tree(peerPid)),
      relay: cpu([proc(relay)].filter(Boolean), { own: true }),
      term: terminal === 'xterm' ? cpu([proc(child.pid)].filter(Boolean), { own: true }) : 0,
      x: xProc ? cpu([proc(xProc.pid)].filter(Boolean), { own: true }) : 0,
    }),
    pss: () => tree(peerPid).reduce((s, p) => s + pss(p.pid), 0),
    stop: () => {
      child.kill();
      sock.destroy();
      server.close();
    },
  };
}

const spent = (a, b) => ({ peer: b.peer - a.peer, term: b.term - a.term, relay: b.relay - a.relay, x: b.x - a.x });
// The total is the peer, its terminal and the X server, as road.mjs counts Brask and the X server.
const total = (c) => c.peer + c.term + c.x;
const cpuText = (c) =>
  `${total(c).toFixed(2)} s CPU (peer ${c.peer.toFixed(2)} s` +
  (terminal === 'xterm' ? `, xterm ${c.term.toFixed(2)} s, X server ${c.x.toFixed(2)} s` : '') +
  `), pty helper ${c.relay.toFixed(2)} s`;

async function measure(peer) {
  const dir = mkdtempSync(join(tmpdir(), 'brask-peer-'));
  const game = await Game.start({ steps });
  let run;
  try {
    run = await startPeer(peer, dir, game.port);
    await game.waitFor((e) => e.opened, 20_000).catch(() => {
      throw new Error(`${peer.name} did not connect to the game`);
    });
    const heard = (line, ms = 600_000) => game.waitFor((e) => e.line === line, ms);
    console.log(`${peer.name} (${peer.binary}) in ${terminal === 'xterm' ? 'an xterm window' : 'a bare pseudo-terminal'}`);
    await sleep(3000);

    const results = {};
    let c0 = run.cpu();
    await sleep(idleSeconds * 1000);
    let used = spent(c0, run.cpu());
    results.idle = total(used);
    console.log(`  idle, connected, ${idleSeconds} s: ${cpuText(used)} (load ${load()})`);

    for (const [command, label, key] of [['go50', '50 lines/s', 'fifty'], ['go5', '5 lines/s', 'five']]) {
      c0 = run.cpu();
      run.type(command);
      await sleep(21_000);
      used = spent(c0, run.cpu());
      results[key] = total(used);
      console.log(`  ${label} for 20 s: ${cpuText(used)} (load ${load()})`);
    }

    const triggerFile = join(dir, 'triggers');
    writeFileSync(triggerFile, rules.map(peer.rule).join('\n') + '\n');
    for (const k of [1, 2]) {
      if (k === 2) {
        run.type(peer.load(triggerFile));
        await sleep(5000);
      }
      const marker = `End of flood ${k}.`;
      const firstOut = run.watch('Line 0 of the flood');
      const shown = run.watch(marker);
      c0 = run.cpu();
      run.type(`flood${k}`);
      const from = (await heard(`flood${k}`)).at;
      const m = await shown;
      const first = (await firstOut).seen;
      const last = m.shown ?? m.seen;
      const used = spent(c0, run.cpu());
      results[`flood${k}`] = last - from;
      await sleep(3000);
      results.floodPss = run.pss();
      console.log(
        `  flood ${k}, ${floodLines} lines, ${k === 2 ? '1,000' : '0'} triggers: game's first byte to last line written out ${(m.seen - from).toFixed(0)} ms` +
          (m.shown !== null ? `, taken in by xterm ${(m.shown - from).toFixed(0)} ms` : '') +
          ` (from its first line out ${(last - first).toFixed(0)} ms)` +
          `; ${cpuText(used)}; peer PSS 3 s after ${run.pss().toFixed(0)} MB (load ${load()})`,
      );
    }

    // The triggers as ours behave: both cases answered, the gag hides its line, the anchor holds.
    const shownAnyway = [];
    for (const text of gagged) run.watch(text).then(() => shownAnyway.push(text), () => {});
    const end = run.watch('End of check.');
    run.type('check');
    await end;
    const answered = await Promise.all(answers.map((line) => heard(line, 10_000).then(() => true, () => false)));
    await sleep(1000);
    const faults = [
      ...answers.filter((_, i) => !answered[i]).map((line) => `no "${line}"`),
      ...(game.events.some((e) => e.line === 'say 2') ? ['"xpattern 2" answered'] : []),
      ...shownAnyway.map((text) => `"${text}" not gagged`),
    ];
    if (faults.length) throw new Error(`${peer.name}'s triggers do not behave as ours: ${faults.join(', ')}`);
    console.log(`RESULT ${JSON.stringify({ peer: peer.key, ...results })}`);
    console.log(`  its triggers: ${answers.map((a) => `"${a}"`).join(', ')} sent, ${gagged.map((g) => `"${g}"`).join(' and ')} gagged, "xpattern 2" left`);
  } finally {
    run?.stop();
    game.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}

try {
  for (const peer of running) await measure(peer);
} catch (e) {
  console.error(`peers: ${e.message}`);
  process.exitCode = 1;
}
