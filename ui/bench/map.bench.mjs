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

const paint = () =>
  new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));

const harness = await startHarness({ minify: true });
try {
  const big = graphOf(2000);
  const bigger = graphOf(2001);
  const page = await harness.open('map', { width: 1000, height: 700 });
  const first = await page.evaluate(async (graph) => {
    const t0 = performance.now();
    window.__map.set({ graph, currentId: 'r1000', currentArea: 'Bench', viewArea: 'Bench', knownAreas: ['Bench'], exits: ['n', 'e', 's'] });
    await new Promise((resolve) => {
      const poll = () => (document.querySelectorAll('.map-picture rect').length > 1000 ? requestAnimationFrame(() => resolve()) : requestAnimationFrame(poll));
      poll();
    });
    return performance.now() - t0;
  }, big);
  const counts = await page.evaluate(() => ({
    rooms: document.querySelectorAll('.map-picture rect').length,
    markers: document.querySelectorAll('[data-marker]').length,
  }));
  counts.edges = big.edges.length - 100;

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

  // Hover: outline and tooltip painted, and nothing under the room layer touched.
  const hover = await page.evaluate(async () => {
    const layer = document.querySelector('.map-picture > g');
    let touched = 0;
    const watch = new MutationObserver((list) => (touched += list.length));
    watch.observe(layer, { subtree: true, childList: true, attributes: true });
    const out = [];
    const rooms = [...document.querySelectorAll('.map-picture > g rect')];
    for (let i = 0; i < 20; i++) {
      const room = rooms[(i * 97) % rooms.length];
      const t0 = performance.now();
      room.dispatchEvent(new MouseEvent('mouseover', { bubbles: true, clientX: 100, clientY: 100 }));
      await new Promise((resolve) => {
        const poll = () => (document.querySelector('[data-hover]') && document.querySelector('.map-tip') ? requestAnimationFrame(() => resolve()) : requestAnimationFrame(poll));
        poll();
      });
      out.push(performance.now() - t0);
      room.dispatchEvent(new MouseEvent('mouseout', { bubbles: true }));
      await new Promise((resolve) => requestAnimationFrame(() => resolve()));
    }
    await new Promise((resolve) => setTimeout(resolve, 0));
    watch.disconnect();
    return { out, touched };
  });

  const added = await page.evaluate(async (graph) => {
    const t0 = performance.now();
    window.__map.set({ graph, currentId: 'r2000' });
    await new Promise((resolve) => {
      const poll = () => (document.querySelectorAll('.map-picture > g rect').length === 2001 ? requestAnimationFrame(() => resolve()) : requestAnimationFrame(poll));
      poll();
    });
    return performance.now() - t0;
  }, bigger);
  await page.close();

  // A poll whose GMCP names the room already recorded: timed from the call to the hook being done with it.
  const gmcp = [
    { package: 'Char.Vitals', data: JSON.stringify({ hp: 50, maxhp: 100, mp: 20, maxmp: 40 }) },
    { package: 'Room.Info', data: JSON.stringify({ num: 1000, name: 'Room 1000', area: 'Bench', exits: { n: 1, e: 2, s: 3 } }) },
  ];
  const answers = { gmcp_state: gmcp, map_record: 'Bench', map_area: big, map_areas: ['Bench'] };
  const mapper = await harness.open(`mapper:${encodeURIComponent(JSON.stringify(answers))}`, { width: 1000, height: 700 });
  await mapper.waitForFunction(() => document.querySelectorAll('.map-picture rect').length > 1000, null, { timeout: 30_000 });
  const polls = await mapper.evaluate(async () => {
    await new Promise((resolve) => setTimeout(resolve, 500));
    const bridge = window.__braskBridge;
    const call = bridge.call.bind(bridge);
    const out = [];
    const rendersBefore = window.__mapper.renders;
    bridge.call = async (name, args) => {
      if (name !== 'gmcp_state') return call(name, args);
      const t0 = performance.now();
      const answer = await call(name, args);
      // The hook's own work runs in the promise reactions after this answer; a task later it is done.
      setTimeout(() => out.push(performance.now() - t0), 0);
      return answer;
    };
    await new Promise((resolve) => setTimeout(resolve, 4100));
    bridge.call = call;
    return { out, renders: window.__mapper.renders - rendersBefore };
  });
  await mapper.close();

  const sorted = (xs) => [...xs].sort((a, b) => a - b);
  const frameSorted = sorted(frames);
  const hoverSorted = sorted(hover.out);
  const pollSorted = sorted(polls.out);
  const fmt = (x) => x.toFixed(1);
  console.log(`map bench: ${counts.rooms} room shapes, ${counts.edges} exits, ${counts.markers} area markers`);
  console.log(`  graph arrives -> painted: ${fmt(first)} ms (goal 100)`);
  console.log(`  panning 3 s: frame median ${fmt(quantile(frameSorted, 0.5))} ms p95 ${fmt(quantile(frameSorted, 0.95))} ms (goal 16);`
    + ` main-thread median ${fmt(quantile(main.sorted, 0.5))} ms per frame (goal 8), longest task ${fmt(main.longest)} ms (goal < 50)`);
  console.log(`  hover -> outline and tooltip painted: median ${fmt(quantile(hoverSorted, 0.5))} ms max ${fmt(hoverSorted.at(-1))} ms (goal 16);`
    + ` room layer mutations ${hover.touched} (goal 0)`);
  console.log(`  new room (2,001) painted: ${fmt(added)} ms (goal 50)`);
  console.log(`  unchanged poll: median ${fmt(quantile(pollSorted, 0.5))} ms max ${fmt(pollSorted.at(-1))} ms over ${pollSorted.length} polls,`
    + ` ${polls.renders} renders (goal 2 ms)`);
} finally {
  await harness.stop();
}
