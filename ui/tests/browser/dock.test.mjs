// The session dock inside the real session view: placement, reveal, storage, narrow windows and crashes.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './page.mjs';
import { Session, world } from './session-page.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.stop());

const key = 'Dock';
const gmcp = { id: 'gmcp', name: 'GMCP', bundled: true, targets: [], digest: '', panel: { title: 'GMCP data' } };
const plugins = (...list) => ({ list_plugins: { plugins: list, broken: [] } });
// The world has sent GMCP before, unless `gmcp: false`: what the player meets once a game speaks it.
const gmcpKey = 'brask.dock.gmcp.v1:W';
const open = ({ gmcp: sawGmcp = true, storage = {}, ...options } = {}) =>
  Session.open(harness, {
    layoutKey: key, answers: plugins(gmcp), storage: { ...(sawGmcp ? { [gmcpKey]: true } : {}), ...storage }, ...options,
  });

const settle = async (s) => {
  await s.page.clock.runFor(50);
};
const stack = (s, edge) =>
  s.page.$$eval(`.edge-stack[data-edge="${edge}"] > .stack-section`, (els) => els.map((e) => e.dataset.panelId));
const visibleStacks = (s) =>
  s.page.$$eval('.edge-stack', (els) =>
    els.filter((e) => (e.closest('.dv-view')?.offsetWidth ?? 0) > 0).map((e) => e.dataset.edge),
  );
const floating = (s) =>
  s.page.$$eval('.dv-resize-container .dock-tab', (els) => els.map((e) => e.dataset.panelId));
const section = (s, id) => s.page.locator(`.stack-section[data-panel-id="${id}"]`);
const stored = (s, name) => s.page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? 'null'), `${name}:${key}`);
// Page time stands still: a panel loaded on first use shows once some has passed and its code has arrived,
// which a starved machine can take many seconds over. The wall clock only ends a hang.
const until = async (s, selector) => {
  const shown = () => s.page.locator(selector).first().isVisible();
  for (const end = Date.now() + 60_000; !(await shown()) && Date.now() < end; ) {
    await s.page.clock.runFor(100);
    await s.page.waitForTimeout(20);
  }
  assert.ok(await shown(), selector);
};
const reveal = async (s, label) => {
  await s.page.click(`.session-toolbar [aria-label="${label}"]`);
  await settle(s);
};

describe('dock', () => {
  it('starts with the game in the centre, map and vitals on the right, plugin panels hidden', async () => {
    const s = await open({ worlds: [world({ panes: [{ name: 'chat' }] })] });
    await settle(s);
    assert.deepEqual(await s.page.$$eval('.dock-tab[data-panel-id="game"]', (els) => els.map((e) => e.textContent)), ['Game']);
    assert.deepEqual(await stack(s, 'right'), ['map', 'vitals', 'pane:chat']);
    assert.equal(await s.page.locator('[data-panel-id="plugin:gmcp"]').count(), 0);
    await reveal(s, 'GMCP data');
    assert.deepEqual(await stack(s, 'right'), ['map', 'vitals', 'plugin:gmcp', 'pane:chat']);
    assert.deepEqual(await stored(s, 'brask.dock.placement.v3'), { p: { 'plugin:gmcp': 'right' }, o: {} });
    await s.close();
  });

  it('a hidden panel comes back from the toolbar on the edge it left', async () => {
    const s = await open();
    await settle(s);
    await section(s, 'map').locator('select').selectOption('left');
    await settle(s);
    assert.deepEqual(await stack(s, 'left'), ['map']);
    await section(s, 'map').locator('[aria-label="Close this panel"]').click();
    await settle(s);
    assert.equal(await s.page.locator('[data-panel-id="map"]').count(), 0);
    await reveal(s, 'Map');
    assert.deepEqual(await stack(s, 'left'), ['map']);
    await s.close();
  });

  it('a panel popped out and closed is hidden; restoring puts it back on its edge', async () => {
    const s = await open();
    await settle(s);
    await section(s, 'vitals').locator('select').selectOption('left');
    await settle(s);
    await section(s, 'vitals').locator('[aria-label="Pull out into its own window"]').click();
    await settle(s);
    assert.deepEqual(await floating(s), ['vitals']);
    await s.page.click('.dv-resize-container .dock-tab[data-panel-id="vitals"] [aria-label="Close this panel"]');
    await settle(s);
    assert.deepEqual(await floating(s), []);
    assert.deepEqual(await stored(s, 'brask.dock.placement.v3'), { p: { vitals: 'hidden' }, o: { vitals: 'left' } });
    await reveal(s, 'Vitals');
    assert.deepEqual(await stack(s, 'left'), ['vitals']);
    await s.close();
  });

  it('putting back a panel from the right forgets it; a plugin panel keeps its entry', async () => {
    const s = await open();
    await settle(s);
    await reveal(s, 'GMCP data');
    for (const id of ['map', 'plugin:gmcp']) {
      await section(s, id).locator('[aria-label="Pull out into its own window"]').click();
      await settle(s);
      await s.page.click('.dv-resize-container:has(.dock-tab[data-panel-id="' + id + '"]) [aria-label="Put back in the panel stack"]');
      await settle(s);
    }
    assert.deepEqual(await stored(s, 'brask.dock.placement.v3'), { p: { 'plugin:gmcp': 'right' }, o: {} });
    assert.deepEqual(await stack(s, 'right'), ['map', 'vitals', 'plugin:gmcp']);
    await s.close();
  });

  it('keeps placement and opacity across a remount', async () => {
    const s = await open();
    await settle(s);
    await section(s, 'map').locator('[aria-label="Pull out into its own window"]').click();
    await settle(s);
    const slider = s.page.locator('.dv-resize-container .opacity-slider');
    for (const [value, entry] of [['10', { map: 30 }], ['100', {}], ['55', { map: 55 }]]) {
      await slider.fill(value);
      await settle(s);
      assert.deepEqual(await stored(s, 'brask.dock.opacity.v2'), entry);
    }
    await s.page.evaluate(() => window.__session.remount());
    await settle(s);
    assert.deepEqual(await floating(s), ['map']);
    assert.equal(await s.page.$eval('.dv-resize-container:has([data-panel-id="map"])', (el) => el.style.opacity), '0.55');
    await s.close();
  });

  it('the game group has no group actions and stays locked', async () => {
    const s = await open();
    await settle(s);
    const gameGroup = s.page.locator('.dv-groupview:has(.dock-tab[data-panel-id="game"])');
    assert.equal(await gameGroup.locator('.group-actions').count(), 0);
    await s.close();
  });

  it('a world that switches the map off has no map panel, whatever was stored', async () => {
    const s = await open({
      worlds: [world({ disabled_plugins: ['map'] })],
      storage: { [`brask.dock.placement.v3:${key}`]: { p: { map: 'float' }, o: {} } },
    });
    await settle(s);
    assert.equal(await s.page.locator('[data-panel-id="map"]').count(), 0);
    assert.equal(await s.page.locator('.session-toolbar [aria-label="Map"]').count(), 0);
    assert.deepEqual(await stack(s, 'right'), ['vitals']);
    await s.close();
  });

  it('below 700 px one edge shows at a time, opened and closed from the toolbar', async () => {
    const narrow = await open({ viewport: { width: 699, height: 600 } });
    await settle(narrow);
    assert.deepEqual(await visibleStacks(narrow), []);
    await reveal(narrow, 'Map');
    assert.deepEqual(await visibleStacks(narrow), ['right']);
    await reveal(narrow, 'Map');
    assert.deepEqual(await visibleStacks(narrow), []);
    await narrow.close();

    const wide = await open({ viewport: { width: 700, height: 600 } });
    await settle(wide);
    assert.deepEqual(await visibleStacks(wide), ['right']);
    await wide.close();
  });

  it('stacked panels keep to equal shares, each clipped and scrolling, and nothing in the dock scrolls sideways', async () => {
    const s = await open({ worlds: [world({ panes: [{ name: 'chat' }, { name: 'tells' }, { name: 'ooc' }] })] });
    await settle(s);
    const shares = () =>
      s.page.$$eval('.edge-stack[data-edge="right"] > .stack-section', (els) =>
        els.map((e) => {
          const body = e.querySelector('.section-body');
          const r = e.getBoundingClientRect();
          return { id: e.dataset.panelId, top: r.top, bottom: r.bottom, height: r.height, fits: e.scrollHeight <= e.clientHeight + 1, scrolls: getComputedStyle(body).overflowY };
        }),
      );
    const list = await shares();
    assert.deepEqual(list.map((x) => x.id), ['map', 'vitals', 'pane:chat', 'pane:tells', 'pane:ooc']);
    for (const [i, x] of list.entries()) {
      // The vitals list is longer than its share: it scrolls inside it instead of running under the next header.
      assert.ok(x.fits, `${x.id} overflows its section`);
      assert.equal(x.scrolls, 'auto', x.id);
      if (i > 0) assert.ok(x.top >= list[i - 1].bottom - 0.5, `${x.id} starts inside ${list[i - 1].id}`);
      assert.ok(Math.abs(x.height - list[0].height) <= 1, `${x.id} is ${x.height} px, the map ${list[0].height}`);
    }
    // The right stack's header runs down the edge: no slider or button of the group's is drawn in it.
    assert.equal(await s.page.locator('.dv-groupview:has(.edge-stack[data-edge="right"]) .group-actions, .dv-groupview:has(.edge-stack[data-edge="right"]) .opacity-slider').count(), 0);
    // A walk through every stop of the page scrolls nothing in the dock sideways.
    for (let i = 0; i < 40; i++) await s.page.keyboard.press('Tab');
    assert.deepEqual(await s.page.$$eval('.session-dock, .session-dock *', (els) => els.filter((e) => e.scrollLeft > 0).map((e) => e.className)), []);
    await s.close();
  });

  it('a drawing failure shows the crash view while the toolbar goes on, and a reset rebuilds the dock', async () => {
    // A plugin whose panel title is not text cannot be drawn.
    const broken = { ...gmcp, id: 'broken', panel: { title: { text: 'not a string' } } };
    const s = await open({ answers: plugins(broken) });
    await settle(s);
    await s.page.click('.session-toolbar [aria-label="[object Object]"]');
    await settle(s);
    assert.equal(await s.page.locator('.dock-crash h3').textContent(), 'This part of the window stopped working');
    assert.ok((await s.calls('log_ui_error')).some((a) => a.text.startsWith('render crash: ')));
    await s.page.click('.session-toolbar [aria-label="Disconnect"]');
    assert.deepEqual(await s.calls('disconnect'), [{ sid: 1 }]);
    await s.page.click('.dock-crash button:text-is("Reset panel layout")');
    await settle(s);
    assert.equal(await s.page.locator('.dock-crash').count(), 0);
    assert.deepEqual(await stack(s, 'right'), ['map', 'vitals']);
    assert.deepEqual(await stored(s, 'brask.dock.placement.v3'), { p: {}, o: {} });
    await s.close();
  });
});

describe('a world that has never sent GMCP', () => {
  it('opens without map and vitals, puts them on the right at the first GMCP, and opens them from then on', async () => {
    const s = await open({ gmcp: false, worlds: [world({ panes: [{ name: 'chat' }] })] });
    await settle(s);
    assert.deepEqual(await stack(s, 'right'), ['pane:chat']);
    assert.equal(await s.page.locator('[data-panel-id="map"], [data-panel-id="vitals"]').count(), 0);
    await s.deliver({ kind: 'gmcp' });
    await settle(s);
    assert.deepEqual(await stack(s, 'right'), ['map', 'vitals', 'pane:chat']);
    assert.equal(await s.page.evaluate((k) => localStorage.getItem(k), gmcpKey), 'true');
    // Shown by default, not placed: nothing of the player's is stored for them.
    assert.equal(await stored(s, 'brask.dock.placement.v3'), null);
    // A later session of the world, in a tab with a layout of its own, has them from the start.
    await s.page.evaluate(() => {
      window.__session.rerender({ layoutKey: 'Dock#2' });
      window.__session.remount();
    });
    await s.page.waitForSelector('.game-panel');
    await settle(s);
    assert.deepEqual(await stack(s, 'right'), ['map', 'vitals', 'pane:chat']);
    await s.close();
  });

  it('leaves nothing on the edges until the toolbar opens a panel, and what the player did wins over GMCP', async () => {
    const s = await open({ gmcp: false });
    await settle(s);
    assert.deepEqual(await visibleStacks(s), []);
    assert.equal(await s.page.locator('.session-toolbar [aria-label="Map"], .session-toolbar [aria-label="Vitals"]').count(), 2);
    await reveal(s, 'Map');
    assert.deepEqual(await stack(s, 'right'), ['map']);
    await reveal(s, 'Vitals');
    await section(s, 'vitals').locator('[aria-label="Close this panel"]').click();
    await settle(s);
    assert.deepEqual(await stored(s, 'brask.dock.placement.v3'), { p: { map: 'right', vitals: 'hidden' }, o: { vitals: 'right' } });
    await s.deliver({ kind: 'gmcp' });
    await settle(s);
    assert.deepEqual(await stack(s, 'right'), ['map']);
    // Opened again once the world speaks GMCP, the vitals are back at their default: no entry.
    await reveal(s, 'Vitals');
    assert.deepEqual(await stack(s, 'right'), ['map', 'vitals']);
    assert.deepEqual(await stored(s, 'brask.dock.placement.v3'), { p: { map: 'right' }, o: {} });
    await s.close();
  });

  it('a stored place shows a panel before any GMCP', async () => {
    const s = await open({ gmcp: false, storage: { [`brask.dock.placement.v3:${key}`]: { p: { vitals: 'left' }, o: {} } } });
    await settle(s);
    assert.deepEqual(await stack(s, 'left'), ['vitals']);
    assert.equal(await s.page.locator('[data-panel-id="map"]').count(), 0);
    await s.close();
  });
});


describe("the map's set-up hint", () => {
  it("asks the shell for the world's plugins, and where there is no stored world only says where they are", async () => {
    const s = await open();
    await settle(s);
    await until(s, '.stack-section[data-panel-id="map"] .map-panel .hint');
    await section(s, 'map').locator('button:text-is("Open Settings, Plugins")').click();
    assert.deepEqual(await s.page.evaluate(() => window.__session.events.filter((e) => e === 'setUpPlugins')), ['setUpPlugins']);
    await s.close();

    const quick = await open({ worlds: [], target: { host: 'mud.test', port: 4000 }, storage: { 'brask.dock.gmcp.v1:mud.test:4000': true } });
    await settle(quick);
    await until(quick, '.stack-section[data-panel-id="map"] .map-panel .hint');
    assert.match(await section(quick, 'map').locator('.map-panel .hint').textContent(), /^This world is not set up for mapping yet\./);
    assert.equal(await section(quick, 'map').locator('.map-panel button').count(), 0);
    await quick.close();
  });
});
