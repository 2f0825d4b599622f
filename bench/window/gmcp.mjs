// A game that fills its GMCP store, in the real window under Xvfb: 254 packages of 32 KB beside Room.Info and
// Char.Vitals (256, the store's bound), Char.Vitals changing twice a second, with the vitals panel of the default
// dock showing it and the map set up on Room.Info. Measured with no GMCP data, with Room.Info and Char.Vitals alone
// (changing alike, so the panel draws as often) and with the full store:
// the CPU of all Brask processes over 20 s, the longest wait between painted frames over 20 s, and keys to the
// command line (from the driver's key press to the first frame after the command line holds the character),
// median and worst over 20 keys. The machine's load stands beside each figure: a shared machine moves them.
// Needs `make build`; run by hand:
//   xvfb-run -a -s "-screen 0 1280x800x24" node bench/window/gmcp.mjs
// BRASK_BINARY picks another build of the program (the game server always comes from build/); GMCP_WAIT_S how
// long the full store may take to show (600 s).
import { App, makeHome } from '../../tests/e2e/driver.mjs';
import { Game } from '../../tests/e2e/game.mjs';
import { invoke, openWorld, reloadPage } from '../../tests/e2e/page_actions.mjs';
import { cpu, load, tree } from './procs.mjs';

const fillPackages = 254;
const packageText = 'x'.repeat(32_000);
const seconds = 20;
const keyCount = 20;
const view = '.session-view:not([hidden])';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];

// Char.Vitals twice a second for this long.
const vitalsFor = (secs, maxhp) =>
  Array.from({ length: secs * 2 }, (_, i) => [{ gmcp: 'Char.Vitals', data: { hp: 500 + (i % 100), maxhp } }, { pause_ms: 500 }]).flat();
const smallSeconds = 90;
// How long the full store may take to show before the window counts as frozen.
const waitSeconds = Number(process.env.GMCP_WAIT_S ?? 600);

const steps = [
  { will: 'gmcp' },
  { expect_raw_hex: 'fffdc9', within_ms: 60_000 },
  { line: 'Welcome.' },
  // First the two packages alone, Char.Vitals changing twice a second for the small store's measures...
  { expect: 'vitals', within_ms: 600_000 },
  { gmcp: 'Room.Info', data: { num: 1, name: 'Hall', area: 'Keep', exits: { n: 2 } } },
  ...vitalsFor(smallSeconds, 1000),
  // ...then the store filled to its bound, and Char.Vitals (now of 2000) on, for longer than the measures take.
  ...Array.from({ length: fillPackages }, (_, i) => ({ gmcp: `Fill.${i}`, data: { text: packageText } })),
  ...vitalsFor(1000, 2000),
  { expect: 'never sent', within_ms: 600_000 },
];

const world = {
  name: 'Store',
  host: '127.0.0.1',
  vitals: { vitals: [{ id: 'hp', label: 'HP', value: 'Char.Vitals.hp', max: 'Char.Vitals.maxhp', color: '' }], layout: '' },
  map: {
    id: 'Room.Info.num', name: 'Room.Info.name', exits: 'Room.Info.exits', environment: '', desc: '', area: 'Room.Info.area',
    shape: 'square', fields: [{ options: [{ label: '', path: '' }] }],
  },
};

const home = makeHome();
const game = await Game.start({ steps });
let app;
try {
  app = await App.start(home);
  await app.setTimeouts(600_000);
  const root = app.driver.pid;
  const saved = await invoke(app, 'save_profile', { profile: { ...world, port: game.port } });
  if (saved.err) throw new Error(saved.err);
  await reloadPage(app);
  await openWorld(app, 'Store');
  await app.waitFor(() => app.execute(`return !document.querySelector(arguments[0] + ' input.command-line').disabled`, [view]), 120_000);
  await app.waitFor(() => app.execute(`return !!document.querySelector(arguments[0] + ' [data-vital=hp]')`, [view]), 120_000);

  // The page's record: frame times while armed, and for each key the time its frame was painted.
  await app.execute(
    `const input = document.querySelector(arguments[0] + ' input.command-line');
     const r = { frames: [], keys: [], ticking: false };
     window.__store = r;
     input.addEventListener('input', () => requestAnimationFrame(() => r.keys.push(Date.now())));
     const tick = (now) => {
       if (!r.ticking) return;
       r.frames.push(now);
       requestAnimationFrame(tick);
     };
     window.__storeFrames = (on) => {
       r.frames = [];
       r.ticking = on;
       if (on) requestAnimationFrame(tick);
     };`,
    [view],
  );

  // CPU per process name, so a difference shows where it is spent.
  const byName = () => {
    const out = {};
    for (const p of tree(root)) if (p.comm !== 'WebKitWebDriver') out[p.comm] = (out[p.comm] ?? 0) + cpu([p]);
    return out;
  };
  const measure = async (label) => {
    const before = byName();
    await sleep(seconds * 1000);
    const after = byName();
    const parts = Object.keys(after).map((name) => [name, after[name] - (before[name] ?? 0)]);
    const used = parts.reduce((sum, [, s]) => sum + s, 0);
    const cpuLoad = load();
    const split = parts.filter(([, s]) => s >= 0.01).map(([name, s]) => `${name} ${s.toFixed(2)}`).join(', ');

    await app.execute('window.__storeFrames(true)');
    await sleep(seconds * 1000);
    const frames = await app.execute('const f = window.__store.frames; window.__storeFrames(false); return f');
    const gaps = frames.slice(1).map((t, i) => t - frames[i]).sort((a, b) => a - b);
    const frameLoad = load();

    await app.execute(`document.querySelector(arguments[0] + ' input.command-line').focus()`, [view]);
    await app.execute('window.__store.keys = []');
    const keys = [];
    for (let i = 0; i < keyCount; i++) {
      const sent = Date.now();
      await app.typeKeys('abcdefghij'[i % 10]);
      await app.waitFor(() => app.execute('return window.__store.keys.length > arguments[0]', [i]), 300_000);
      keys.push((await app.execute('return window.__store.keys[arguments[0]]', [i])) - sent);
      await sleep(300);
    }
    // Sends the typed line, which the game passes over, so the command line is empty again.
    await app.typeKeys('\uE007');
    keys.sort((a, b) => a - b);
    console.log(
      `  ${label}: ${used.toFixed(2)} s CPU over ${seconds} s (${split}; load ${cpuLoad}); ` +
        `frame wait median ${quantile(gaps, 0.5).toFixed(1)} ms, longest ${gaps.at(-1).toFixed(1)} ms over ${seconds} s (load ${frameLoad}); ` +
        `key to command line median ${quantile(keys, 0.5).toFixed(0)} ms, worst ${keys.at(-1).toFixed(0)} ms over ${keyCount} keys (load ${load()})`,
    );
    return used;
  };

  console.log(`a full GMCP store in the real window, ${process.env.BRASK_BINARY ?? 'build/brask'}:`);
  const vitalsShow = (max, ms) =>
    app
      .waitFor(() => app.execute(`return document.querySelector(arguments[0] + ' [data-vital=hp] .vital-numbers')?.textContent.endsWith(arguments[1])`, [view, `/ ${max}`]), ms)
      .then(() => true, (e) => e);
  await sleep(2000);
  const without = await measure('no GMCP data');
  const started = Date.now();
  await app.typeKeys('vitals\uE007');
  if ((await vitalsShow(1000, 60_000)) !== true) throw new Error('the vitals never showed');
  const small = await measure('Room.Info and Char.Vitals alone, Char.Vitals twice a second');
  // The game fills the store once the small store's time is up; Char.Vitals then counts of 2000.
  const filling = started + smallSeconds * 1000;
  await sleep(Math.max(0, filling - Date.now()));
  const shown = await vitalsShow(2000, waitSeconds * 1000);
  if (shown !== true) {
    console.log(`  the store filled, but in ${waitSeconds} s the vitals never showed it (${shown.message}; load ${load()})`);
  } else {
    console.log(`  the store filled: the vitals showed its last package ${((Date.now() - filling) / 1000).toFixed(1)} s after the fill began (load ${load()})`);
    await sleep(3000);
    const full = await measure(`${fillPackages + 2} packages, Char.Vitals twice a second`);
    const percent = (a, b) => `${(((a - b) / b) * 100).toFixed(0)} %`;
    console.log(`  CPU with the full store: ${percent(full, small)} against the small store changing alike, ${percent(full, without)} against no GMCP data`);
  }
} finally {
  await app?.stop();
  game.stop();
  home.remove();
}
