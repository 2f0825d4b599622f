// A map wider than its panel in the real window: the scroll box keeps the panel's width and pans to the
// far edge both ways, the panel's head stays on screen, and the vitals beside it keep the stack's width.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { startsProgram } from './fixture.mjs';
import { invoke, openWorld, reloadPage } from './page_actions.mjs';

const width = 150;
const run = startsProgram({
  game: {
    steps: [
      { will: 'gmcp' },
      { expect_raw_hex: 'fffdc9', within_ms: 600000 },
      { gmcp: 'Char.Vitals', data: { hp: 50, maxhp: 100 } },
      { gmcp: 'Room.Info', data: { num: 'r0', name: 'West end', area: 'Long' } },
      { expect: 'never sent', within_ms: 600000 },
    ],
  },
});

// Two rows walked east then back west: a level of 150 x 2 rooms, 4,220 px wide.
async function recordRows() {
  const answer = await run.app.executeAsync(`
    const [width, done] = [arguments[0], arguments[arguments.length - 1]];
    (async () => {
      for (let n = 0; n < 2 * width; n++) {
        const prev = n === 0 ? null : 'r' + (n - 1);
        const dir = prev === null ? null : n === width ? 's' : n < width ? 'e' : 'w';
        await window.__brask.invoke('map_record', {
          world: 'Long', room: { id: 'r' + n, name: 'Room ' + n, environment: '', desc: '', area: 'Long', x: 0, y: 0, z: 0 },
          prevId: prev, prevArea: prev === null ? null : 'Long', dir, exits: [],
        });
      }
    })().then(() => done(true), (e) => done(String(e)));`, [width]);
  assert.equal(answer, true);
}

const measure = () => run.app.execute(`
  const view = document.querySelector('.session-view:not([hidden])');
  const box = view.querySelector('.map-scroll');
  const rect = (el) => { const r = el.getBoundingClientRect(); return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width }; };
  return {
    window: window.innerWidth,
    panel: rect(view.querySelector('.stack-section[data-panel-id="map"] .section-body')),
    vitals: rect(view.querySelector('.stack-section[data-panel-id="vitals"] .section-body')),
    stack: rect(view.querySelector('.edge-stack[data-edge="right"]')),
    box: { ...rect(box), clientWidth: box.clientWidth, scrollWidth: box.scrollWidth, scrollLeft: box.scrollLeft,
      clientHeight: box.clientHeight, scrollHeight: box.scrollHeight },
    picture: rect(view.querySelector('.map-picture')),
    head: rect(view.querySelector('.map-head')),
    title: rect(view.querySelector('.map-title b')),
    newArea: rect(view.querySelector('.map-new-area')),
  };`);

test('a map wider than its panel scrolls to its far edge inside the panel, whose head stays in the window', async () => {
  const map = { id: 'Room.Info.num', name: 'Room.Info.name', exits: '', environment: '', desc: '', area: 'Room.Info.area', shape: 'square', fields: [] };
  const vitals = { vitals: [{ id: 'hp', label: 'HP', value: 'Char.Vitals.hp', max: 'Char.Vitals.maxhp', color: '' }], layout: '' };
  assert.deepEqual(await invoke(run.app, 'save_profile', { profile: { name: 'Long', host: '127.0.0.1', port: run.game.port, map, vitals } }), { ok: null });
  await recordRows();
  await reloadPage(run.app);
  await openWorld(run.app, 'Long');
  await run.app.waitFor(() => run.app.execute(`return document.querySelector('.session-view:not([hidden]) .map-picture')?.offsetWidth === arguments[0]`, [(width - 1) * 28 + 48]));
  await run.app.waitFor(() => run.app.execute(`return !!document.querySelector('[data-vital=hp] .vital-label')`));

  const before = await measure();
  // The box is no wider than its panel and the whole stack stays inside the window.
  assert.ok(before.box.width <= before.panel.width + 0.5, JSON.stringify(before));
  assert.ok(before.stack.right <= before.window + 0.5 && before.stack.width < before.window / 2, JSON.stringify(before));
  assert.equal(before.vitals.width, before.panel.width);
  assert.ok(before.box.scrollWidth > before.box.clientWidth, JSON.stringify(before.box));
  for (const part of ['head', 'title', 'newArea'])
    assert.ok(before[part].left >= before.stack.left - 0.5 && before[part].right <= before.window + 0.5, `${part}: ${JSON.stringify(before)}`);

  // Both ends are in reach: the far east, then back to the far west, then down.
  for (const [left, top] of [[1e6, 0], [0, 0], [0, 1e6]]) {
    await run.app.execute(`const box = document.querySelector('.session-view:not([hidden]) .map-scroll'); box.scrollLeft = arguments[0]; box.scrollTop = arguments[1];`, [left, top]);
    const at = await measure();
    const expected = left ? at.box.scrollWidth - at.box.clientWidth : 0;
    assert.ok(Math.abs(at.box.scrollLeft - expected) <= 1, JSON.stringify(at.box));
    // The picture's edge is at the box's edge, and the head has not moved with it.
    if (left) assert.ok(Math.abs(at.picture.right - (at.box.left + at.box.clientWidth)) <= 1, JSON.stringify(at));
    else assert.ok(Math.abs(at.picture.left - at.box.left) <= 1, JSON.stringify(at));
    assert.deepEqual([at.head.left, at.head.right], [before.head.left, before.head.right]);
  }
});
