// Map panel figures in headless chromium over one level of 2,000 rooms (a 50 x 40 grid with gaps), about
// 6,000 exits (a tenth inferred) and 100 area markers: the first paint after the graph arrives, panning,
// hovering a room, a new room, and a GMCP poll that changes nothing. Run: node bench/map.bench.mjs
import { startHarness } from '../tests/browser/page.mjs';
import { mainThreadFrames, quantile } from './trace.mjs';

function graphOf(roomCount) {
  const rooms = {};
  const cells = [];
  for (let y = 0; y < 40; y++) for (let x = 0; x < 50; x++) if ((x * 7 + y * 13) % 20 !== 0) cells.push([x, y]);
  // 1,900 cells survive the gaps; the rest of the 2,000 sit on a second pass over the grid's free edge.
  for (let y = 0; cells.length < roomCount; y++) cells.push([50 + (y % 3), Math.floor(y / 3)]);
  const at = new Map();
  cells.slice(0, roomCount).forEach(([x, y], i) => {
    const id = `r${i}`;
    rooms[id] = { id, name: `Room ${i}`, environment: ['forest', 'road', 'city', 'water', ''][i % 5], desc: `Room ${i} of the bench.`, area: 'Bench', x, y, z: 0 };
    at.set(`${x},${y}`, id);
  });
  const edges = [];
  const dirs = [['e', 1, 0], ['s', 0, 1], ['se', 1, 1], ['w', -1, 0], ['n', 0, -1]];
  let n = 0;
  for (const [key, from] of at) {
    const [x, y] = key.split(',').map(Number);
    for (const [dir, dx, dy] of dirs.slice(0, n % 5 === 0 ? 4 : 3)) {
      const to = at.get(`${x + dx},${y + dy}`);
      if (!to) continue;
      edges.push({ from, to, dir, ...(n % 10 === 0 ? { inferred: true } : {}) });
      n++;
    }
  }
  for (let i = 0; i < 100; i++) edges.push({ from: `r${i * 19}`, to: `x${i}`, dir: 'u', toArea: `Elsewhere ${i % 7}` });
  return { rooms, edges };
}

// In-page helpers: how many rooms of the graph are painted (the canvas tile under a room's centre is opaque
// there) and which rooms the scroll box shows,
// and a wait for the first frame in which a test holds, resolved once that frame is painted (a task posted
// from its animation frame callback runs after the frame's paint).
const helpers = () => {
  // One read of each tile's pixels, so that the check itself stays small beside what it measures.
  window.__painted = (graph, ids) => {
    const picture = document.querySelector('.map-picture');
    if (!picture) return 0;
    const { minX, minY } = window.__corner(graph);
    const tiles = [...picture.querySelectorAll('.map-tile')].map((c) => ({ c, x: parseFloat(c.style.left), y: parseFloat(c.style.top), w: c.clientWidth, h: c.clientHeight }));
    let n = 0;
    for (const id of ids) {
      const r = graph.rooms[id];
      const cx = (r.x - minX) * 28 + 24, cy = (r.y - minY) * 28 + 24;
      const tile = tiles.find((t) => cx >= t.x && cx < t.x + t.w && cy >= t.y && cy < t.y + t.h);
      if (!tile) continue;
      const scale = tile.c.width / tile.w;
      tile.data ??= tile.c.getContext('2d').getImageData(0, 0, tile.c.width, tile.c.height).data;
      if (tile.data[(Math.floor((cy - tile.y) * scale) * tile.c.width + Math.floor((cx - tile.x) * scale)) * 4 + 3] === 255) n++;
    }
    return n;
  };
  const corners = new WeakMap();
  window.__corner = (graph) => {
    let c = corners.get(graph);
    if (!c) {
      const rooms = Object.values(graph.rooms);
      corners.set(graph, (c = { minX: Math.min(...rooms.map((r) => r.x)), minY: Math.min(...rooms.map((r) => r.y)) }));
    }
    return c;
  };
  window.__inView = (graph) => {
    const view = document.querySelector('.map-scroll').getBoundingClientRect();
    const at = document.querySelector('.map-picture').getBoundingClientRect();
    return Object.values(graph.rooms)
      .filter((r) => {
        const x = at.left + r.x * 28 + 24, y = at.top + r.y * 28 + 24;
        return x >= view.left && x < view.right && y >= view.top && y < view.bottom;
      })
      .map((r) => r.id);
  };
  // Called from inside an animation frame callback, `now` checks that very frame first.
  window.__paintedWhen = (test, now = false) =>
    new Promise((resolve) => {
      const frame = () => {
        if (!test()) return requestAnimationFrame(frame);
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve(performance.now());
        channel.port2.postMessage(0);
      };
      if (now) frame();
      else requestAnimationFrame(frame);
    });
};

// Runs a step under a trace and gives its wall time with the CPU time the page's main thread spent meanwhile:
// on a busy machine the wall time also counts the time the thread waited for a core.
async function onCpu(page, step) {
  await harness.browser.startTracing(page, { categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline'] });
  const wall = await step();
  const { top } = mainThreadFrames(JSON.parse((await harness.browser.stopTracing()).toString()));
  return { wall, cpu: top.reduce((sum, task) => sum + (task.tdur ?? task.dur) / 1000, 0) };
}

const harness = await startHarness({ minify: true });
try {
  const big = graphOf(2000);
  const bigger = graphOf(2001);
  const page = await harness.open('map', { width: 1000, height: 700 });
  await page.evaluate(helpers);
  // The graphs reach the page before the clock starts, so that their trip from the bench is not counted.
  await page.evaluate(([a, b]) => { window.__big = a; window.__bigger = b; }, [big, bigger]);
  const first = await onCpu(page, () => page.evaluate(async () => {
    const graph = window.__big;
    const t0 = performance.now();
    window.__map.set({ graph, currentId: 'r1000', currentArea: 'Bench', viewArea: 'Bench', knownAreas: ['Bench'], exits: ['n', 'e', 's'] });
    let shown = null;
    const end = await window.__paintedWhen(() => {
      if (!document.querySelector('.map-picture')) return false;
      shown ??= window.__inView(graph);
      return window.__painted(graph, shown) === shown.length;
    });
    return end - t0;
  }));
  const counts = await page.evaluate((graph) => ({
    rooms: window.__painted(graph, Object.keys(graph.rooms)),
    inView: window.__inView(graph).length,
    tiles: document.querySelectorAll('.map-tile').length,
  }), big);
  counts.edges = big.edges.length - 100;
  counts.markers = new Set(big.edges.filter((e) => e.toArea).map((e) => e.from)).size;

  // Panning: the scroll box moves every frame for 3 s while a trace records the main thread.
  await harness.browser.startTracing(page, { categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline'] });
  const frames = await page.evaluate(async () => {
    const box = document.querySelector('.map-scroll');
    const out = [];
    const end = performance.now() + 3000;
    let last = performance.now();
    let step = 6;
    while (performance.now() < end) {
      if (box.scrollLeft + box.clientWidth >= box.scrollWidth || box.scrollLeft <= 0) step = -step;
      box.scrollLeft += step;
      box.scrollTop += step / 2;
      await new Promise((resolve) => requestAnimationFrame(() => resolve()));
      const now = performance.now();
      out.push(now - last);
      last = now;
    }
    return out;
  });
  const trace = JSON.parse((await harness.browser.stopTracing()).toString());
  const main = mainThreadFrames(trace);

  // Hover: a pointer move at the centre of a room in view, sent at the start of a frame as the browser sends
  // real ones, timed to the painted frame that shows the outline and the tooltip; the canvas tiles must not
  // be touched.
  const hover = await page.evaluate(async (graph) => {
    const picture = document.querySelector('.map-picture');
    let touched = 0;
    const watch = new MutationObserver((list) => (touched += list.length));
    watch.observe(picture.querySelector('.map-tiles'), { subtree: true, childList: true, attributes: true });
    const proto = CanvasRenderingContext2D.prototype;
    const originals = ['fill', 'stroke', 'clearRect'].map((name) => [name, proto[name]]);
    let draws = 0;
    for (const [name, fn] of originals) proto[name] = function (...args) { draws++; return fn.apply(this, args); };
    const ids = window.__inView(graph).filter((id) => id !== 'r1000');
    const out = [];
    for (let i = 0; i < 20; i++) {
      const id = ids[(i * 97) % ids.length];
      const r = graph.rooms[id];
      const now = picture.getBoundingClientRect();
      const px = now.left + r.x * 28 + 24, py = now.top + r.y * 28 + 24;
      const shown = () => document.querySelector(`[data-hover="${id}"]`) && document.querySelector('.map-tip');
      out.push(await new Promise((resolve) => requestAnimationFrame(() => {
        const t0 = performance.now();
        picture.dispatchEvent(new PointerEvent('pointermove', { bubbles: true, clientX: px, clientY: py }));
        void window.__paintedWhen(shown, true).then((end) => resolve(end - t0));
      })));
      picture.dispatchEvent(new PointerEvent('pointermove', { bubbles: true, clientX: -1000, clientY: -1000 }));
      await new Promise((resolve) => requestAnimationFrame(() => resolve()));
    }
    watch.disconnect();
    for (const [name, fn] of originals) proto[name] = fn;
    return { out, touched: touched + draws };
  }, big);

  // A new room at the far corner of the level, with the view brought there first.
  await page.evaluate(async () => {
    const graph = window.__bigger;
    const box = document.querySelector('.map-scroll');
    box.scrollLeft = box.scrollWidth;
    box.scrollTop = box.scrollHeight;
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    if (window.__painted(graph, ['r2000']) !== 0) throw new Error('the new room is painted before it arrives');
    await new Promise((resolve) => setTimeout(resolve, 200));
  });
  const addedTimed = await onCpu(page, () => page.evaluate(async () => {
    const graph = window.__bigger;
    const t0 = performance.now();
    window.__map.set({ graph, currentId: 'r2000' });
    return (await window.__paintedWhen(() => window.__painted(graph, ['r2000']) === 1)) - t0;
  }));
  await page.close();

  // A poll whose GMCP names the room already recorded: timed from the call to the hook being done with it.
  const gmcp = [
    { package: 'Char.Vitals', data: JSON.stringify({ hp: 50, maxhp: 100, mp: 20, maxmp: 40 }) },
    { package: 'Room.Info', data: JSON.stringify({ num: 1000, name: 'Room 1000', area: 'Bench', exits: { n: 1, e: 2, s: 3 } }) },
  ];
  const answers = { gmcp_state: gmcp, map_record: 'Bench', map_area: big, map_areas: ['Bench'] };
  const mapper = await harness.open(`mapper:${encodeURIComponent(JSON.stringify(answers))}`, { width: 1000, height: 700 });
  await mapper.waitForFunction(() => document.querySelectorAll('.map-tile').length > 0, null, { timeout: 30_000 });
  // Timed from the call to the hook being done with the answer (a task posted once the answer is back
  // runs after every promise reaction it started), less the time the bridge stand-in took to answer.
  const polls = await mapper.evaluate(async () => {
    await new Promise((resolve) => setTimeout(resolve, 500));
    const bridge = window.__braskBridge;
    const call = bridge.call.bind(bridge);
    const out = [];
    const own = [];
    const rendersBefore = window.__mapper.renders;
    bridge.call = async (name, args) => {
      if (name !== 'gmcp_state') return call(name, args);
      const t0 = performance.now();
      const answer = await call(name, args);
      const t1 = performance.now();
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        const t2 = performance.now();
        out.push(t2 - t0);
        own.push(t2 - t1);
      };
      channel.port2.postMessage(0);
      return answer;
    };
    await new Promise((resolve) => setTimeout(resolve, 4100));
    bridge.call = call;
    return { out, own, renders: window.__mapper.renders - rendersBefore };
  });
  await mapper.close();

  const sorted = (xs) => [...xs].sort((a, b) => a - b);
  const frameSorted = sorted(frames);
  const hoverSorted = sorted(hover.out);
  const pollSorted = sorted(polls.out);
  const ownSorted = sorted(polls.own);
  const fmt = (x) => x.toFixed(1);
  console.log(`map bench: ${counts.rooms} rooms painted on ${counts.tiles} tiles (${counts.inView} in view), ${counts.edges} exits, ${counts.markers} area markers`);
  console.log(`  graph arrives -> painted: ${fmt(first.wall)} ms, main-thread CPU ${fmt(first.cpu)} ms (goal 100)`);
  console.log(`  panning 3 s: frame median ${fmt(quantile(frameSorted, 0.5))} ms p95 ${fmt(quantile(frameSorted, 0.95))} ms (goal 16);`
    + ` main-thread median ${fmt(quantile(main.sorted, 0.5))} ms per frame (goal 8), longest task ${fmt(main.longest)} ms (goal < 50)`);
  console.log(`  hover -> outline and tooltip painted: median ${fmt(quantile(hoverSorted, 0.5))} ms max ${fmt(hoverSorted.at(-1))} ms (goal 16);`
    + ` room layer touched ${hover.touched} times (goal 0)`);
  console.log(`  new room (2,001) painted: ${fmt(addedTimed.wall)} ms, main-thread CPU ${fmt(addedTimed.cpu)} ms (goal 50)`);
  console.log(`  unchanged poll: median ${fmt(quantile(pollSorted, 0.5))} ms max ${fmt(pollSorted.at(-1))} ms over ${pollSorted.length} polls,`
    + ` of which the page's own work after the answer median ${fmt(quantile(ownSorted, 0.5))} ms max ${fmt(ownSorted.at(-1))} ms; ${polls.renders} renders (goal 2 ms)`);
} finally {
  await harness.stop();
}
