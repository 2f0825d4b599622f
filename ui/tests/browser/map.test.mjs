import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { patient, startHarness } from './page.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.stop());

const room = (id, x, y, z = 0, extra = {}) => ({ id, name: '', environment: '', desc: '', area: 'A', x, y, z, ...extra });

// Three rooms in an L, one on the level above, a walked exit, its inferred way back, and an exit to another area.
const graph = {
  rooms: {
    a: room('a', 0, 0, 0, { name: 'Gate', environment: 'forest', desc: 'Tall trees.' }),
    b: room('b', 1, 0),
    c: room('c', 1, 2),
    up: room('up', 0, 0, 1),
  },
  edges: [
    { from: 'a', to: 'b', dir: 'e' },
    { from: 'b', to: 'a', dir: 'w', inferred: true },
    { from: 'a', to: 'up', dir: 'u' },
    { from: 'c', to: 'x1', dir: 's', toArea: 'Town' },
    { from: 'c', to: 'x2', dir: 'd', toArea: '' },
  ],
};

async function openMap(fixture, opts) {
  const page = await harness.open('map', undefined, opts);
  await page.evaluate((f) => window.__map.set(f), fixture);
  return page;
}

// The painted picture, read back: the colour of the canvas tile under a point of the picture (in CSS
// pixels from its top left corner), and a CSS colour as the canvas paints it.
const pixels = (page, points) =>
  page.evaluate((points) => {
    const picture = document.querySelector('.map-picture').getBoundingClientRect();
    return points.map(([x, y]) => {
      const tile = [...document.querySelectorAll('.map-picture .map-tile')].find((c) => {
        const r = c.getBoundingClientRect();
        return picture.left + x >= r.left && picture.left + x < r.right && picture.top + y >= r.top && picture.top + y < r.bottom;
      });
      if (!tile) return null;
      const r = tile.getBoundingClientRect();
      const scale = tile.width / r.width;
      return [...tile.getContext('2d').getImageData(Math.floor((picture.left + x - r.left) * scale), Math.floor((picture.top + y - r.top) * scale), 1, 1).data];
    });
  }, points);
const painted = (page, colours) =>
  page.evaluate((colours) => colours.map((css) => {
    const ctx = Object.assign(document.createElement('canvas'), { width: 1, height: 1 }).getContext('2d');
    ctx.fillStyle = css;
    ctx.fillRect(0, 0, 1, 1);
    return [...ctx.getImageData(0, 0, 1, 1).data];
  }), colours);
const transparent = [0, 0, 0, 0];
const near = (got, want) => got !== null && got.every((v, i) => Math.abs(v - want[i]) <= 3);
function assertColours(got, want, points) {
  got.forEach((g, i) => assert.ok(near(g, want[i]), `at ${points[i]}: painted ${g}, expected ${want[i]}`));
}

// Moves the mouse to a point of the picture, in CSS pixels from its top left corner.
async function pointAt(page, x, y) {
  const box = await page.locator('.map-picture').boundingBox();
  await page.mouse.move(box.x + x, box.y + y);
}
async function clickAt(page, x, y) {
  const box = await page.locator('.map-picture').boundingBox();
  await page.mouse.click(box.x + x, box.y + y);
}

describe('Map panel', () => {
  it('draws the level of the current room: geometry, exits, stubs and markers', async () => {
    const page = await openMap({ graph, currentId: 'a', currentArea: 'A', viewArea: 'A', exits: ['n', 'e', 'u'], knownAreas: ['A'] });
    assert.deepEqual(await page.locator('.map-picture').evaluate((p) => [p.offsetWidth, p.offsetHeight]), [76, 104]);
    const forest = 'hsl(' + ([...'forest'].reduce((h, c) => (h * 31 + c.charCodeAt(0)) & 65535, 0) % 360) + ', 45%, 38%)';
    const [fill, plain, walked, inferred, marker] = await painted(page, [forest, '#3a3a3a', '#555', '#3d3d3d', '#e0a020']);
    // Rooms at ((x - minX) * 28 + 24, (y - minY) * 28 + 24); the room on the level above shares a's spot and
    // would cover it if drawn. Between a and b the dashed way back lies over the walked exit, 3 on and 3 off
    // from b's centre; the exit up draws nothing. c's marker sits 7 right of and above its centre; b has none.
    const table = [
      [[24, 24], fill], [[52, 24], plain], [[52, 80], plain], [[24, 80], transparent], [[24, 52], transparent],
      [[35, 23], walked], [[38, 23], inferred], [[41, 23], walked], [[24, 36], transparent],
      [[59, 73], marker], [[63, 17], transparent],
    ];
    assertColours(await pixels(page, table.map(([p]) => p)), table.map(([, c]) => c), table.map(([p]) => p));
    // n has no edge from the current room; e has one; u never has a stub
    assert.deepEqual(await page.$$eval('[data-stub]', (els) => els.map((e) => [e.dataset.stub, e.getAttribute('x2'), e.getAttribute('y2')])),
      [['n', '24', String(24 - 0.42 * 28)]]);
    const current = page.locator('.map-overlay rect[stroke="#c9a227"]');
    assert.deepEqual(await current.evaluate((r) => [r.dataset.room, r.getAttribute('x'), r.getAttribute('fill')]), ['a', '16', forest]);
    assert.equal(await page.locator('.map-title b').textContent(), 'Gate');
    assert.equal(await page.locator('.map-picture').getAttribute('aria-label'), 'Gate');
    assert.equal(await page.locator('.map-count').textContent(), ' 3 rooms');
    // the marker of room c names both other areas, the empty one as unsorted
    await pointAt(page, 59, 73);
    assert.equal(await page.locator('[data-tip=area]').textContent(), 'To area: Town, (unsorted)');
    assert.equal(await page.locator('.map-tip:not([data-tip])').count(), 0);
    await page.close();
  });

  it('draws circles and flat-topped hexagons, and a single room at the centre of 48 × 48', async () => {
    const page = await openMap({ graph: { rooms: { a: room('a', 5, -3) }, edges: [] }, currentId: 'a', currentArea: 'A', viewArea: 'A', shape: 'circle' });
    assert.deepEqual(await page.locator('.map-picture').evaluate((p) => [p.offsetWidth, p.offsetHeight]), [48, 48]);
    assert.deepEqual(await page.locator('circle[data-room=a]').first().evaluate((c) => [c.getAttribute('cx'), c.getAttribute('cy'), c.getAttribute('r')]), ['24', '24', '8']);
    const [plain] = await painted(page, ['#3a3a3a']);
    // Points inside one shape and outside another, each clear of the outlines' soft edges.
    const inside = {
      square: [[24, 24, true], [30, 30, true], [30, 18, true], [24, 13, false], [34, 24, false]],
      circle: [[24, 24, true], [28, 28, true], [24, 18, true], [30, 30, false], [33, 24, false]],
      hex: [[24, 24, true], [30, 24, true], [27, 18, true], [30, 18, false], [24, 15, false], [30, 30, false]],
    };
    for (const shape of ['circle', 'hex', 'square']) {
      await page.evaluate((shape) => window.__map.set({ shape }), shape);
      await page.waitForFunction((shape) => !!document.querySelector(`.map-overlay ${shape === 'circle' ? 'circle' : shape === 'hex' ? 'polygon' : 'rect'}[data-room=a]`), shape);
      const points = inside[shape].map(([x, y]) => [x, y]);
      assertColours(await pixels(page, points), inside[shape].map(([, , filled]) => (filled ? plain : transparent)), points.map((p) => `${shape} ${p}`));
      if (shape === 'hex') {
        const ys = (await page.locator('polygon[data-room=a]').first().getAttribute('points')).split(' ').map((p) => Number(p.split(',')[1]).toFixed(2));
        assert.deepEqual(ys, ['24.00', '30.93', '30.93', '24.00', '17.07', '17.07']);
      }
    }
    await page.close();
  });

  it('paints at the density of the screen', async () => {
    const page = patient(await harness.browser.newPage({ viewport: { width: 1000, height: 700 }, deviceScaleFactor: 2 }));
    await page.goto(`${harness.url}#map`);
    await page.waitForSelector('body[data-ready=yes]');
    await page.evaluate((f) => window.__map.set(f), { graph, currentId: 'a', currentArea: 'A', viewArea: 'A' });
    await page.waitForSelector('.map-tile');
    assert.deepEqual(await page.$eval('.map-tile', (c) => [c.width / c.getBoundingClientRect().width, c.height / c.getBoundingClientRect().height]), [2, 2]);
    const [walked, inferred, plain] = await painted(page, ['#555', '#3d3d3d', '#3a3a3a']);
    // Half-pixel steps of the dashes hold at twice the pixels: 37.5 is dashed, 40.5 is the walked line below.
    const table = [[[52, 24], plain], [[37.5, 23], inferred], [[40.5, 23], walked], [[24, 80], transparent]];
    assertColours(await pixels(page, table.map(([p]) => p)), table.map(([, c]) => c), table.map(([p]) => p));
    await page.close();
  });

  it('shows the hints in order of precedence', async () => {
    const page = await openMap({ connected: false });
    const text = () => page.locator('.map-panel').textContent();
    assert.match(await text(), /Connect and log into the MUD/);
    await page.evaluate(() => window.__map.set({ connected: true, configured: false }));
    assert.match(await text(), /not set up for mapping yet/);
    await page.evaluate(() => window.__map.set({ configured: true }));
    assert.match(await text(), /Waiting for your location/);
    await page.evaluate(() => window.__map.set({ currentId: 'zz', currentArea: 'A', viewArea: 'A' }));
    assert.match(await text(), /No rooms yet/);
    await page.close();
  });

  it('a hover outlines the room and shows its tooltip; readouts stand above and below', async () => {
    const page = await openMap({
      graph, currentId: 'b', currentArea: 'A', viewArea: 'A',
      fields: [{ label: 'Ship', value: 'Ark' }, { label: '', value: '' }, { label: '', value: 'Sol' }, { label: 'X', value: '' }],
    });
    await pointAt(page, 24, 24);
    assert.equal(await page.locator('[data-hover=a] rect').getAttribute('stroke'), '#6ab0f3');
    assert.equal(await page.locator('.map-picture').evaluate((p) => p.style.cursor), 'pointer');
    assert.deepEqual(await page.locator('.map-tip').evaluate((e) => [e.textContent, e.querySelector('div').textContent]), ['Gate (forest)Tall trees.', 'Tall trees.']);
    assert.equal(await page.locator('.map-tip').evaluate((e) => getComputedStyle(e).pointerEvents), 'none');
    assert.deepEqual(await page.$$eval('.map-readout', (els) => els.map((e) => [e.dataset.slot, e.textContent])), [['0', 'Ship Ark'], ['2', 'Sol']]);
    // the current room shows its tooltip but takes no click; empty ground shows nothing
    await pointAt(page, 52, 24);
    assert.equal(await page.locator('.map-tip').textContent(), 'b');
    assert.equal(await page.locator('[data-hover]').count(), 0);
    assert.equal(await page.locator('.map-picture').evaluate((p) => p.style.cursor), '');
    await pointAt(page, 24, 80);
    assert.equal(await page.locator('.map-tip').count(), 0);
    await page.close();
  });

  it('a click walks a known route; no route shows the note for four seconds', async () => {
    const page = await openMap({ graph, currentId: 'a', currentArea: 'A', viewArea: 'A' }, { clock: true });
    await page.evaluate(() => { window.__map.routes.b = [{ dir: 'e', area: 'A', id: 'b' }]; });
    await clickAt(page, 52, 24);
    await page.waitForFunction(() => window.__map.walks.length === 1);
    // the current room is not clickable while its area is on view, nor is an area marker
    await clickAt(page, 24, 24);
    await clickAt(page, 59, 73);
    await clickAt(page, 52, 80);
    await page.waitForSelector('.map-note');
    assert.deepEqual(await page.evaluate(() => window.__map.asked), [['A', 'b'], ['A', 'c']]);
    await page.clock.runFor(3900);
    assert.equal(await page.locator('.map-note').count(), 1);
    await page.clock.runFor(200);
    assert.equal(await page.locator('.map-note').count(), 0);
    await page.close();
  });

  it('the area drop-down browses, and the area editor sets a trimmed name on Enter only when not empty', async () => {
    const page = await openMap({ graph, currentId: 'a', currentArea: 'A', viewArea: 'A', knownAreas: ['', 'A', 'Town'] });
    assert.deepEqual(await page.$$eval('.map-areas option', (els) => els.map((e) => e.textContent)), ['(unsorted)', 'A (here)', 'Town']);
    await page.selectOption('.map-areas', 'Town');
    await page.click('.map-new-area');
    await page.keyboard.type('   ');
    await page.keyboard.press('Enter');
    await page.click('.map-new-area');
    await page.keyboard.type('  Docks ');
    await page.keyboard.press('Enter');
    await page.click('.map-new-area');
    await page.keyboard.type('Nope');
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('.map-area-editor').count(), 0);
    assert.deepEqual(await page.evaluate(() => [window.__map.browsed, window.__map.setAreas]), [['Town'], ['Docks']]);
    await page.close();
  });
});
