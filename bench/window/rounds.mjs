// Runs road.mjs, floor.mjs (the bare floor) and peers.mjs in turn, ROUNDS times (3 by default), in one X
// server, and prints each measure's median over the rounds beside the floor's and the peers'. The
// environment reaches them all (ROAD_PHASES, ROAD_FLOODS, PEERS...); ROUNDS_PEERS=0 leaves the peers out,
// ROUNDS_FLOOR=0 the floor; ROUNDS_BEFORE=PATH measures that build of the program too, as "before". Run by hand:
//   xvfb-run -a -s "-screen 0 1280x800x24" bash -c 'ROAD_PHASES=idle,trickle,floods,keys ROAD_FLOODS=2 node bench/window/rounds.mjs'
import { spawn } from 'node:child_process';
import { loadavg } from 'node:os';

const rounds = Number(process.env.ROUNDS ?? 3);
const withPeers = process.env.ROUNDS_PEERS !== '0';
const withFloor = process.env.ROUNDS_FLOOR !== '0';
// Another build of the program, measured in each round beside this one (the "before" of a change).
const before = process.env.ROUNDS_BEFORE;
const here = (name) => new URL(`./${name}`, import.meta.url).pathname;

// The script's RESULT lines, its other output passed through.
function run(script, env = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [here(script)], { stdio: ['ignore', 'pipe', 'inherit'], env: { ...process.env, ...env } });
    const results = [];
    let rest = '';
    child.stdout.on('data', (chunk) => {
      const lines = (rest + chunk).split('\n');
      rest = lines.pop();
      for (const line of lines) {
        if (line.startsWith('RESULT ')) results.push(JSON.parse(line.slice(7)));
        else console.log(line);
      }
    });
    child.on('exit', (code) => (code === 0 ? resolve(results) : reject(new Error(`${script} ended with ${code}`))));
  });
}

const median = (values) => {
  const v = values.filter((x) => typeof x === 'number').sort((a, b) => a - b);
  return v.length ? v[Math.floor(v.length / 2)] : undefined;
};
const seen = { brask: [] };
const loads = [];
for (let r = 1; r <= rounds; r++) {
  console.log(`round ${r} of ${rounds} (load ${loadavg().map((l) => l.toFixed(1)).join(' ')})`);
  seen.brask.push(...(await run('road.mjs')));
  loads.push(loadavg()[0]);
  if (before) {
    (seen.before ??= []).push(...(await run('road.mjs', { BRASK_BINARY: before })));
    loads.push(loadavg()[0]);
  }
  // The floor paints a scroll box the size the program's game output had in this round: the output's width
  // follows which panels the scene opens, and painting costs by the area.
  const box = seen.brask.at(-1)?.box;
  if (withFloor) for (const result of await run('floor.mjs', box ? { FLOOR_BOX: box } : {})) (seen[result.peer] ??= []).push(result);
  if (!withPeers) continue;
  for (const result of await run('peers.mjs')) (seen[result.peer] ??= []).push(result);
  loads.push(loadavg()[0]);
}

const rows = [
  ['idle', 'idle, connected, CPU s'],
  ['five', '5 lines a second, CPU s'],
  ['fifty', '50 lines a second, CPU s'],
  ['home', '50 lines a second, home tab in front, CPU s'],
  ['flood1', '100,000 lines, 0 triggers, to the last line on screen, ms'],
  ['flood2', 'the same, 1,000 triggers, ms'],
  ['keyMedian', 'keystroke to painted character at 1,000 lines/s, median ms'],
  ['keyP95', 'the same, p95 ms'],
  ['flood1Gap', 'longest frame gap in flood 1, ms'],
  ['floodPss', 'PSS of all processes 3 s after the last flood, MB'],
  ['busyGap', 'longest frame gap at 1,000 lines/s, ms'],
];
const names = Object.keys(seen);
console.log(`\nmedians of ${rounds} rounds (load at the end of each script: ${loads.map((l) => l.toFixed(1)).join(', ')})`);
console.log(`| measure | ${names.join(' | ')} |`);
console.log(`|---|${names.map(() => '---|').join('')}`);
for (const [key, label] of rows) {
  const cells = names.map((n) => median(seen[n].map((r) => r[key])));
  if (cells.every((c) => c === undefined)) continue;
  console.log(`| ${label} | ${cells.map((c) => (c === undefined ? '' : c >= 100 ? c.toFixed(0) : c.toFixed(2))).join(' | ')} |`);
}
