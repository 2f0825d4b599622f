// The bare floor beside road.mjs's rows: floor.c's one web view (Brask's renderer settings, a scroll box of
// Brask's game output's size, one row appended and scrolled into view per line, pushed from the UI
// process) in a 1000 x 700 window under Xvfb: the CPU of its processes and the X server while idle for
// ROAD_IDLE_SECONDS (20) and at 50 and 5 lines a second for 20 s, as road.mjs counts Brask's. Builds
// floor.c into build/bench-window/ when it is missing or older (cc and pkg-config webkit2gtk-4.1, from
// libwebkit2gtk-4.1-dev). Run by hand, or through rounds.mjs:
//   xvfb-run -a -s "-screen 0 1280x800x24" node bench/window/floor.mjs
// FLOOR_BOX=WxH is the scroll box (680x570 by default; rounds.mjs passes the size road.mjs found the game
// output to have, which depends on the panels its scene opens);
// FLOOR_MODE=frame applies each row in a task after an animation frame (see floor.c).
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, statSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { cpu, load, proc, tree, xServer } from './procs.mjs';

const here = (name) => new URL(name, import.meta.url).pathname;
const source = here('./floor.c');
const binary = here('../../build/bench-window/floor');
const idleSeconds = Number(process.env.ROAD_IDLE_SECONDS ?? 20);
const [boxW, boxH] = (process.env.FLOOR_BOX ?? '680x570').split('x').map(Number);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

if (!existsSync(binary) || statSync(binary).mtimeMs < statSync(source).mtimeMs) {
  mkdirSync(here('../../build/bench-window'), { recursive: true });
  const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'webkit2gtk-4.1'], { encoding: 'utf8' }).trim().split(/\s+/);
  execFileSync('cc', ['-O2', '-o', binary, source, ...flags], { stdio: 'inherit' });
}

const xProc = xServer();
const mode = process.env.FLOOR_MODE ? [process.env.FLOOR_MODE] : [];
const child = spawn(binary, ['1000', '700', String(boxW), String(boxH), ...mode], { stdio: ['pipe', 'pipe', 'inherit'] });
const ready = new Promise((resolve, reject) => {
  createInterface({ input: child.stdout }).on('line', (line) => line === 'ready' && resolve());
  child.once('exit', (code) => reject(new Error(`floor ended early (${code})`)));
});
const used = () => cpu(tree(child.pid)) + (xProc ? cpu([proc(xProc.pid)].filter(Boolean), { own: true }) : 0);
const perProcess = () => new Map(tree(child.pid).map((p) => [p.comm, cpu([p], { own: true })]));
const split = (a, b) => [...b].map(([name, t]) => `${name} ${(t - (a.get(name) ?? 0)).toFixed(2)}`).join(', ');

try {
  await ready;
  console.log(`bare floor (${binary}${mode.length ? ` ${mode[0]}` : ''}), a ${boxW} x ${boxH} scroll box in a 1000 x 700 window`);
  await sleep(3000);
  const results = {};
  for (const [key, rate, seconds, label] of [
    ['idle', 0, idleSeconds, `idle, ${idleSeconds} s`],
    ['fifty', 50, 20, '50 lines/s for 20 s'],
    ['five', 5, 20, '5 lines/s for 20 s'],
  ]) {
    const c0 = used();
    const p0 = perProcess();
    child.stdin.write(`rate ${rate}\n`);
    // As road.mjs: the trickle's 20 s and one more for its last frames.
    await sleep(seconds * 1000 + (rate ? 1000 : 0));
    child.stdin.write('rate 0\n');
    results[key] = used() - c0;
    console.log(`  ${label}: ${results[key].toFixed(2)} s CPU with the X server (${split(p0, perProcess())}) (load ${load()})`);
    await sleep(1000);
  }
  console.log(`RESULT ${JSON.stringify({ peer: 'floor', ...results })}`);
} finally {
  child.stdin.end();
  child.kill();
}
