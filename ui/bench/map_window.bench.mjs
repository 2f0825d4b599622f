// The map in the real window (WebKitGTK under Xvfb, the program built by `make build`): a 50 x 40 level of
// 2,000 rooms walked in rows, the first draw of the picture when the panel is shown, and the frame times
// while it pans for 3 s. Run: xvfb-run -a -s "-screen 0 1280x800x24" node ui/bench/map_window.bench.mjs
import { App, makeHome } from '../../tests/e2e/driver.mjs';
import { Game } from '../../tests/e2e/game.mjs';
import { connectWorld, invoke, reloadPage } from '../../tests/e2e/page_actions.mjs';

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
const home = makeHome();
const game = await Game.start({
  steps: [
    { will: 'gmcp' },
    { expect_raw_hex: 'fffdc9', within_ms: 30000 },
    { gmcp: 'Room.Info', data: { num: 'r1000', name: 'Middle', area: 'Bench' } },
    { expect: 'never sent', within_ms: 600000 },
  ],
});
const app = await App.start(home);
try {
  await app.setTimeouts(300_000);
  const map = { id: 'Room.Info.num', name: 'Room.Info.name', exits: '', environment: '', desc: '', area: 'Room.Info.area', shape: 'square', fields: [] };
  await invoke(app, 'save_profile', { profile: { name: 'Bench', host: '127.0.0.1', port: game.port, map } });
  // Rows walked east, each next row entered by going south from the row's last room; a row per call,
  // so that no one call outlasts the driver's time-out.
  for (let from = 0; from < 40; from += 1) {
    const answer = await app.executeAsync(`
      const [from, done] = [arguments[0], arguments[arguments.length - 1]];
      (async () => {
        for (let y = from; y < from + 1; y++)
          for (let i = 0; i < 50; i++) {
            const x = y % 2 ? 49 - i : i;
            const n = y * 50 + i;
            const id = 'r' + n;
            const prev = n === 0 ? null : 'r' + (n - 1);
            const dir = prev === null ? null : i === 0 ? 's' : y % 2 ? 'w' : 'e';
            await window.__brask.invoke('map_record', {
              world: 'Bench', room: { id, name: 'Room ' + id, environment: ['forest', 'road', 'city', ''][x % 4], desc: '', area: 'Bench', x: 0, y: 0, z: 0 },
              prevId: prev, prevArea: prev === null ? null : 'Bench', dir, exits: [],
            });
          }
      })().then(() => done(true), (e) => done(String(e)));`, [from]);
    if (answer !== true) throw new Error(answer);
  }
  await reloadPage(app);
  await connectWorld(app, 'Bench');
  await app.waitFor(() => app.execute(`return document.querySelectorAll('.map-picture rect').length === 2000`), 120_000);

  // The first draw: the panel hidden, then shown again with the graph already loaded.
  const first = await app.executeAsync(`
    const done = arguments[arguments.length - 1];
    const button = document.querySelector('.session-view:not([hidden]) .session-toolbar button[title="Map"]');
    const drawn = () => document.querySelectorAll('.map-picture rect').length === 2000;
    document.querySelector('.stack-section[data-panel-id="map"] .dock-action:last-child').click();
    const wait = (test, then) => (test() ? then() : requestAnimationFrame(() => wait(test, then)));
    wait(() => !drawn(), () => {
      const t0 = performance.now();
      button.click();
      wait(drawn, () => requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - t0))));
    });`);
  const frames = await app.executeAsync(`
    const done = arguments[arguments.length - 1];
    const box = document.querySelector('.map-scroll');
    const out = [];
    const end = performance.now() + 3000;
    let last = performance.now();
    let step = 6;
    const tick = () => {
      const now = performance.now();
      out.push(now - last);
      last = now;
      if (now > end) return done(out);
      if (box.scrollLeft + box.clientWidth >= box.scrollWidth || box.scrollLeft <= 0) step = -step;
      box.scrollLeft += step;
      box.scrollTop += step / 2;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);`);
  const sorted = [...frames.slice(1)].sort((a, b) => a - b);
  console.log('map in the real window, 2,000 rooms on one level:');
  console.log(`  first draw when shown: ${first.toFixed(1)} ms`);
  console.log(`  panning 3 s: frame median ${quantile(sorted, 0.5).toFixed(1)} ms, p95 ${quantile(sorted, 0.95).toFixed(1)} ms over ${sorted.length} frames`);
} finally {
  await app.stop();
  game.stop();
  home.remove();
}
