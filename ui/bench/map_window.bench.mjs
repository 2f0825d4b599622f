// The map in the real window (WebKitGTK under Xvfb, the program built by `make build`): a level of 5,000
// rooms (100 x 50) walked in rows, the first draw of the picture when the panel is shown, the frame times
// while it pans for 3 s, and a room walked into at the level's edge, timed from the page's receipt of the
// new area to the frame that shows it. BENCH_ROWS sets the number of rows of 100 (50 by default).
// Run: xvfb-run -a -s "-screen 0 1280x800x24" node ui/bench/map_window.bench.mjs
import { App, makeHome } from '../../tests/e2e/driver.mjs';
import { Game } from '../../tests/e2e/game.mjs';
import { invoke, openWorld, reloadPage } from '../../tests/e2e/page_actions.mjs';

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
const cols = 100;
const rows = Number(process.env.BENCH_ROWS ?? 50);
const rooms = cols * rows;
const home = makeHome();
const game = await Game.start({
  steps: [
    { will: 'gmcp' },
    { expect_raw_hex: 'fffdc9', within_ms: 30000 },
    { gmcp: 'Room.Info', data: { num: `r${Math.floor(rooms / 2)}`, name: 'Middle', area: 'Bench' } },
    // The new room: the player is taken to the last room walked, then goes south of it, off the level's
    // bottom edge (the level grows without moving the rooms already placed).
    { expect: 'go', within_ms: 600000 },
    { gmcp: 'Room.Info', data: { num: `r${rooms - 1}`, name: 'Last', area: 'Bench' } },
    { expect: 's', within_ms: 600000 },
    { gmcp: 'Room.Info', data: { num: 'new', name: 'New room', area: 'Bench' } },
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
  for (let from = 0; from < rows; from += 1) {
    const answer = await app.executeAsync(`
      const [from, cols, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
      (async () => {
        for (let y = from; y < from + 1; y++)
          for (let i = 0; i < cols; i++) {
            const x = y % 2 ? cols - 1 - i : i;
            const n = y * cols + i;
            const id = 'r' + n;
            const prev = n === 0 ? null : 'r' + (n - 1);
            const dir = prev === null ? null : i === 0 ? 's' : y % 2 ? 'w' : 'e';
            await window.__brask.invoke('map_record', {
              world: 'Bench', room: { id, name: 'Room ' + id, environment: ['forest', 'road', 'city', ''][x % 4], desc: '', area: 'Bench', x: 0, y: 0, z: 0 },
              prevId: prev, prevArea: prev === null ? null : 'Bench', dir, exits: [],
            });
          }
      })().then(() => done(true), (e) => done(String(e)));`, [from, cols]);
    if (answer !== true) throw new Error(answer);
  }
  await reloadPage(app);
  await openWorld(app, 'Bench');
  // Drawn: the picture has the level's full size, and the room nearest the middle of the view (the level is
  // a full grid) is painted: the tile under its centre is opaque there.
  const drawnTest = `(() => {
    const picture = document.querySelector('.session-view:not([hidden]) .map-picture');
    if (!picture || picture.offsetWidth !== ${cols - 1} * 28 + 48 || picture.offsetHeight < ${rows - 1} * 28 + 48) return false;
    const view = picture.parentElement.getBoundingClientRect();
    const at = picture.getBoundingClientRect();
    const snap = (v, max) => Math.min(max, Math.max(0, Math.round((v - 24) / 28))) * 28 + 24;
    const x = at.left + snap((view.left + view.right) / 2 - at.left, ${cols - 1}), y = at.top + snap((view.top + view.bottom) / 2 - at.top, ${rows - 1});
    const tile = [...picture.querySelectorAll('.map-tile')].find((t) => { const r = t.getBoundingClientRect(); return x >= r.left && x < r.right && y >= r.top && y < r.bottom; });
    if (!tile) return false;
    const r = tile.getBoundingClientRect();
    const scale = tile.width / r.width;
    return tile.getContext('2d').getImageData(Math.floor((x - r.left) * scale), Math.floor((y - r.top) * scale), 1, 1).data[3] === 255;
  })()`;
  await app.waitFor(() => app.execute(`return ${drawnTest}`), 120_000);

  // The first draw: the panel hidden, then shown again with the graph already loaded.
  const first = await app.executeAsync(`
    const done = arguments[arguments.length - 1];
    const button = document.querySelector('.session-view:not([hidden]) .session-toolbar button[title="Map"]');
    const drawn = () => ${drawnTest};
    document.querySelector('.stack-section[data-panel-id="map"] .dock-action:last-child').click();
    const wait = (test, then) => requestAnimationFrame(() => (test() ? then() : wait(test, then)));
    wait(() => !drawn(), () => {
      const t0 = performance.now();
      button.click();
      // Timed to the end of the first frame that shows it: a task posted from its animation frame runs after it.
      wait(drawn, () => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => done(performance.now() - t0);
        channel.port2.postMessage(0);
      });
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

  // A new room: the view at the level's bottom left, the player taken to the last room, then a step south.
  const line = '.session-view:not([hidden]) input.command-line';
  await app.sendKeys(line, 'go\uE007');
  await app.waitFor(() => app.execute(`return !!document.querySelector('.map-overlay [data-room="r${rooms - 1}"]')`), 60_000).catch(async (e) => {
    console.log(JSON.stringify(game.events.slice(-5)), await app.execute(`return document.querySelector('.map-overlay')?.outerHTML.slice(0, 300)`));
    throw e;
  });
  await app.execute(`
    const box = document.querySelector('.session-view:not([hidden]) .map-scroll');
    box.scrollLeft = 0;
    box.scrollTop = box.scrollHeight;
    window.__newRoom = { answered: null, painted: null };
    // The bridge is frozen: the answer is seen as the page reads it.
    const parse = JSON.parse;
    JSON.parse = function (text, ...rest) {
      if (window.__newRoom.answered === null && typeof text === 'string' && text.includes('"rooms"') && text.includes('"id":"new"'))
        window.__newRoom.answered = performance.now();
      return parse.call(this, text, ...rest);
    };
    // The room's spot on the picture: a level of ${cols} x ${rows} grown by a row at its bottom left.
    const check = () => {
      const picture = document.querySelector('.session-view:not([hidden]) .map-picture');
      const x = 24, y = ${rows} * 28 + 24;
      const tile = picture && [...picture.querySelectorAll('.map-tile')].find((t) => x >= t.offsetLeft && x < t.offsetLeft + t.offsetWidth && y >= t.offsetTop && y < t.offsetTop + t.offsetHeight);
      if (window.__newRoom.answered !== null && tile) {
        const scale = tile.width / tile.offsetWidth;
        if (tile.getContext('2d').getImageData(Math.floor((x - tile.offsetLeft) * scale), Math.floor((y - tile.offsetTop) * scale), 1, 1).data[3] === 255) {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => { window.__newRoom.painted = performance.now(); };
          channel.port2.postMessage(0);
          return;
        }
      }
      requestAnimationFrame(check);
    };
    requestAnimationFrame(check);`);
  await app.execute('return new Promise((r) => setTimeout(r, 1000))');
  await app.sendKeys(line, 's\uE007');
  await app.waitFor(() => app.execute('return window.__newRoom.painted !== null'), 60_000).catch(async (e) => {
    const graph = (await invoke(app, 'map_area', { world: 'Bench', area: 'Bench' })).ok;
    console.log(JSON.stringify(graph.rooms.new), JSON.stringify(game.events.slice(-4)), await app.execute('return JSON.stringify(window.__newRoom)'));
    throw e;
  });
  const added = await app.execute('return window.__newRoom.painted - window.__newRoom.answered');

  const [load1] = (await import('node:os')).loadavg();
  console.log(`map in the real window, ${rooms} rooms on one level (load average ${load1.toFixed(1)} on ${(await import('node:os')).cpus().length} cores):`);
  console.log(`  first draw when shown: ${first.toFixed(1)} ms`);
  console.log(`  panning 3 s: frame median ${quantile(sorted, 0.5).toFixed(1)} ms, p95 ${quantile(sorted, 0.95).toFixed(1)} ms, longest ${sorted.at(-1).toFixed(1)} ms,` +
    ` ${sorted.filter((f) => f > 33).length} of ${sorted.length} frames over 33 ms`);
  console.log(`  new room, the area's answer to the frame that shows it: ${added.toFixed(1)} ms`);
} finally {
  await app.stop();
  game.stop();
  home.remove();
}
