import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './page.mjs';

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

describe('Map panel', () => {
  it('draws the level of the current room: geometry, exits, stubs and markers', async () => {
    const page = await openMap({ graph, currentId: 'a', currentArea: 'A', viewArea: 'A', exits: ['n', 'e', 'u'], knownAreas: ['A'] });
    const svg = page.locator('svg.map-picture');
    assert.deepEqual(await svg.evaluate((s) => [s.getAttribute('width'), s.getAttribute('height')]), ['76', '104']);
    // the room on the level above is not drawn, nor is the exit up
    assert.deepEqual(await page.$$eval('[data-room]', (els) => [...new Set(els.map((e) => e.dataset.room))].sort()), ['a', 'b', 'c']);
    assert.deepEqual(await page.$$eval('[data-edge]', (els) => els.map((e) => [e.dataset.edge, e.getAttribute('stroke-dasharray')])),
      [['walked', null], ['inferred', '3 3']]);
    // n has no edge from the current room; e has one; u never has a stub
    assert.deepEqual(await page.$$eval('[data-stub]', (els) => els.map((e) => [e.dataset.stub, e.getAttribute('x2'), e.getAttribute('y2')])),
      [['n', '24', String(24 - 0.42 * 28)]]);
    const current = page.locator('rect[stroke="#c9a227"]');
    assert.equal(await current.getAttribute('x'), '16');
    assert.equal(await page.locator('rect[data-room="a"]').first().getAttribute('fill'), 'hsl(' +
      ([...'forest'].reduce((h, c) => (h * 31 + c.charCodeAt(0)) & 65535, 0) % 360) + ', 45%, 38%)');
    assert.equal(await page.locator('.map-title b').textContent(), 'Gate');
    assert.equal(await page.locator('.map-count').textContent(), ' 3');
    // the marker of room c names both other areas, the empty one as unsorted
    await page.hover('[data-marker="c"]');
    assert.equal(await page.locator('[data-tip=area]').textContent(), 'To area: Town, (unsorted)');
    await page.close();
  });

  it('draws circles and flat-topped hexagons, and a single room at the centre of 48 × 48', async () => {
    const page = await openMap({ graph: { rooms: { a: room('a', 5, -3) }, edges: [] }, currentId: 'a', currentArea: 'A', viewArea: 'A', shape: 'circle' });
    assert.deepEqual(await page.locator('svg.map-picture').evaluate((s) => [s.getAttribute('width'), s.getAttribute('height')]), ['48', '48']);
    assert.deepEqual(await page.locator('circle[data-room=a]').first().evaluate((c) => [c.getAttribute('cx'), c.getAttribute('cy'), c.getAttribute('r')]), ['24', '24', '8']);
    await page.evaluate(() => window.__map.set({ shape: 'hex' }));
    const points = await page.locator('polygon[data-room=a]').first().getAttribute('points');
    const ys = points.split(' ').map((p) => Number(p.split(',')[1]).toFixed(2));
    assert.deepEqual(ys, ['24.00', '30.93', '30.93', '24.00', '17.07', '17.07']);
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
    await page.hover('rect[data-room="a"]');
    assert.equal(await page.locator('[data-hover=a] rect').getAttribute('stroke'), '#6ab0f3');
    assert.deepEqual(await page.locator('.map-tip').evaluate((e) => [e.textContent, e.querySelector('div').textContent]), ['Gate (forest)Tall trees.', 'Tall trees.']);
    assert.equal(await page.locator('.map-tip').evaluate((e) => getComputedStyle(e).pointerEvents), 'none');
    assert.deepEqual(await page.$$eval('.map-readout', (els) => els.map((e) => [e.dataset.slot, e.textContent])), [['0', 'Ship Ark'], ['2', 'Sol']]);
    await page.close();
  });

  it('a click walks a known route; no route shows the note for four seconds', async () => {
    const page = await openMap({ graph, currentId: 'a', currentArea: 'A', viewArea: 'A' }, { clock: true });
    await page.evaluate(() => { window.__map.routes.b = [{ dir: 'e', area: 'A', id: 'b' }]; });
    await page.click('rect[data-room="b"]');
    await page.waitForFunction(() => window.__map.walks.length === 1);
    // the current room is not clickable while its area is on view
    await page.click('rect[data-room="a"]', { force: true });
    await page.click('rect[data-room="c"]');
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
