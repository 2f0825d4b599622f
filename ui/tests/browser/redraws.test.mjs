// What a flood and typing draw in the real session view and dock: counted per component through
// React's own commit hook, with the map, the vitals, a pane and a plugin panel open.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './page.mjs';
import { Session, batch, line, world } from './session-page.mjs';
import { countRenders, renders, resetRenders, settleRenders } from './renders.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.stop());

const panel = { id: 'gmcp', name: 'GMCP', bundled: true, targets: [], digest: '', panel: { title: 'GMCP data', html: 'panel.html' } };
const room = { id: '1', name: 'Gate', environment: '', desc: '', area: 'Town', x: 0, y: 0, z: 0 };
const gmcp = [
  { package: 'Room.Info', data: JSON.stringify({ num: 1, name: 'Gate', exits: { n: 2 }, area: 'Town' }) },
  { package: 'Char.Vitals', data: JSON.stringify({ hp: 50, maxhp: 100 }) },
];
const mapped = world({
  panes: [{ name: 'chat' }],
  map: { id: 'Room.Info.num', name: 'Room.Info.name', exits: 'Room.Info.exits', area: 'Room.Info.area', shape: 'square', fields: [] },
  vitals: { vitals: [{ id: 'hp', label: 'HP', value: 'Char.Vitals.hp', max: 'Char.Vitals.maxhp', color: '' }] },
});

async function openBusySession() {
  const s = await Session.open(harness, {
    worlds: [mapped],
    answers: {
      list_plugins: { plugins: [panel], broken: [] },
      gmcp_state: gmcp,
      map_record: 'Town',
      map_areas: ['Town'],
      map_area: { rooms: { 1: room }, edges: [] },
    },
    pageInit: countRenders,
  });
  await s.deliver(batch(['Welcome.'], 'HP 100 > '));
  for (const label of ['Map', 'Vitals', 'GMCP data']) {
    const button = s.page.locator(`.session-toolbar [aria-label="${label}"]`);
    if (await button.count()) await button.click();
    await s.page.clock.runFor(50);
  }
  // Long enough for every poll, lazy panel and first layout to settle.
  await s.page.clock.runFor(2000);
  return s;
}

// What rows and typing may draw: the views that show rows, the rows themselves, and the command line.
const rowViews = new Set(['GameOutput', 'OutputView:Game', 'PanePanel', 'OutputView:chat', 'Row', 'DrawnText']);

// Counts the page's posts to message ports; React's scheduler would post to one for every task it runs,
// and in WebKit each such post is a round trip through the network process.
function countPortPosts() {
  window.__portPosts = 0;
  const post = MessagePort.prototype.postMessage;
  MessagePort.prototype.postMessage = function (...args) {
    // The test clock posts to ports of its own.
    if (!new Error().stack.includes('ClockController')) window.__portPosts += 1;
    return post.apply(this, args);
  };
}

describe('redraws', () => {
  it('a line after a quiet spell is drawn before the next frame, once, through no message port', async () => {
    const s = await Session.open(harness, {
      pageInit: `(${countRenders})(); (${countPortPosts})();`,
    });
    await s.deliver(batch(['Welcome.']));
    await s.page.clock.runFor(500);
    await settleRenders(s.page);
    await resetRenders(s.page);
    await s.page.evaluate(() => (window.__portPosts = 0));
    const lines = 5;
    for (let i = 0; i < lines; i++) {
      await s.deliver(batch([`quiet line ${i}`]));
      // The next frame, the first after the line's delivery, already finds the line drawn.
      await s.page.evaluate((text) => {
        window.__shown = null;
        requestAnimationFrame(() => {
          window.__shown = [...document.querySelectorAll('.game-output .row')].some((r) => r.textContent === text);
        });
      }, `quiet line ${i}`);
      await s.page.clock.runFor(20);
      const shown = await s.page.evaluate(() => window.__shown);
      assert.equal(shown, true, `line ${i} is drawn before the next frame`);
      await s.page.clock.runFor(200);
    }
    const drawn = await renders(s.page);
    assert.equal(drawn['OutputView:Game'], lines, JSON.stringify(drawn));
    assert.equal(await s.page.evaluate(() => window.__portPosts), 0);
    await s.close();
  });


  it('a frame of rows draws only the output views that got rows, a keystroke only the command line', async () => {
    const s = await openBusySession();
    await s.deliver({ kind: 'routed', pane: 'chat', lines: [line('chat opens')] });
    await s.page.clock.runFor(500);
    // The browser measures the pane's first row in a rendering step of its own, on real time: that
    // measurement's draw belongs to the opening, not to the flood.
    await s.page.waitForTimeout(300);
    await s.page.clock.runFor(200);
    const opened = await renders(s.page);
    for (const name of ['SessionToolbar', 'EdgeStack', 'MapPanel', 'VitalsPanel', 'PluginFrame', 'OutputView:chat'])
      assert.ok(opened[name] > 0, `${name} is on screen`);

    await resetRenders(s.page);
    const polls = async () => (await s.calls('gmcp_state')).length;
    const pollsBefore = await polls();
    const frames = 30;
    let n = 0;
    for (let f = 0; f < frames; f++) {
      // Three batches a frame, with an unfinished line, and a pane's lines every third frame.
      const events = [0, 1, 2].map(() => batch(Array.from({ length: 20 }, () => `line ${n++}`), `HP ${n} > `));
      if (f % 3 === 0) events.push({ kind: 'routed', pane: 'chat', lines: [line(`chat ${f}`)] });
      await s.deliverAll(events);
      await s.frame();
    }
    const flood = await renders(s.page);
    assert.deepEqual(
      Object.keys(flood).filter((name) => !rowViews.has(name)),
      [],
      `only the row views draw in a flood: ${JSON.stringify(flood)}`,
    );
    assert.equal(flood.GameOutput, frames);
    assert.equal(flood['OutputView:Game'], frames);
    assert.equal(flood.PanePanel, frames / 3);
    assert.equal(flood['OutputView:chat'], frames / 3);
    // The map's and the vitals' polls went on, answered as before: they drew nothing.
    assert.ok((await polls()) > pollsBefore);
    assert.deepEqual(await s.page.$$eval('.game-output .row', (els) => els.slice(-2).map((e) => e.textContent)), [
      `line ${n - 1}`,
      `HP ${n} > `,
    ]);

    await s.page.focus('input.command-line');
    await s.page.clock.runFor(50);
    await resetRenders(s.page);
    await s.page.keyboard.type('north');
    assert.deepEqual(await renders(s.page), { CommandLine: 5 });
    assert.equal(await s.page.inputValue('input.command-line'), 'north');
    await s.close();
  });
});
