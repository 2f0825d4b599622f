// Mapping in the real window: set up through the Plugins tab its hint opens, rooms recorded from the
// loopback game server's GMCP as the player walks, a click on a room walking back, and a walk that lands
// elsewhere.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { startsProgram } from './fixture.mjs';
import { clickText, openWorld, invoke, reloadPage, waitForText } from './page_actions.mjs';

const room = (num, name, exits) => ({ gmcp: 'Room.Info', data: { num, name, area: 'Moor', exits } });

const run = startsProgram({
  game: {
    steps: [
      { will: 'gmcp' },
      { expect_raw_hex: 'fffdc9', within_ms: 600000 },
      room(1, 'Gate', { n: 2, e: 4 }),
      { expect: 'n', within_ms: 120000 },
      room(2, 'Path', { s: 1, e: 3 }),
      { expect: 'e', within_ms: 600000 },
      room(3, 'Tor', { w: 2 }),
      // The walk back to the gate.
      { expect: 'w', within_ms: 600000 },
      room(2, 'Path', { s: 1, e: 3 }),
      { expect: 's', within_ms: 600000 },
      room(1, 'Gate', { n: 2, e: 4 }),
      // East to a cairn, and a walk back along the link the map only assumed, which lands in a bog.
      { expect: 'e', within_ms: 600000 },
      room(4, 'Cairn', { w: 1 }),
      { expect: 'w', within_ms: 600000 },
      room(9, 'Bog', {}),
      { expect: 'never sent', within_ms: 600000 },
    ],
  },
});


const setPath = (field, value) =>
  run.app.execute(
    `const input = document.querySelector('[data-wizard=map-wizard] [data-field="' + arguments[0] + '"] input');
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, arguments[1]);
     input.dispatchEvent(new Event('input', { bubbles: true }));`,
    [field, value],
  );

async function type(text) {
  const line = await run.app.findElement('.session-view:not([hidden]) .command-line');
  await run.app.sendKeys(line, `${text}\uE007`);
}

// Clicks a room where the map paints it: the centre its grid spot gives on the level's picture, which is
// placed on screen by the page.
async function clickRoom(id) {
  const graph = (await invoke(run.app, 'map_area', { world: 'Moor', area: 'Moor' })).ok;
  const target = graph.rooms[id];
  const level = Object.values(graph.rooms).filter((r) => r.z === target.z);
  const [minX, minY] = [Math.min(...level.map((r) => r.x)), Math.min(...level.map((r) => r.y))];
  const [left, top] = await run.app.execute(
    `const r = document.querySelector('.session-view:not([hidden]) .map-picture').getBoundingClientRect(); return [r.left, r.top];`);
  await run.app.mouse([{ move: [left + (target.x - minX) * 28 + 24, top + (target.y - minY) * 28 + 24] }, { down: 0 }, { up: 0 }]);
}

const currentRoom = () => run.app.execute(`return document.querySelector('.map-overlay rect[stroke="#c9a227"]')?.dataset.room ?? null`);
const moves = () => run.game.events.filter((e) => e.line !== undefined).map((e) => e.line);

test('walking records linked rooms, a click walks back, and a walk that lands elsewhere forgets the link', async () => {
  assert.deepEqual(await invoke(run.app, 'save_profile', { profile: { name: 'Moor', host: '127.0.0.1', port: run.game.port } }), { ok: null });
  await reloadPage(run.app);
  await openWorld(run.app, 'Moor');
  await waitForText(run.app, '.map-panel .hint', "This world is not set up for mapping yet. Point the mapper at the game's GMCP room data in Settings, under Profile, Plugins.");

  // The hint's button opens the settings at the world's Plugins (the toolbar's way there is the vitals test's);
  // then Configure beside the map.
  await clickText(run.app, '.map-panel button', 'Open Settings, Plugins');
  await waitForText(run.app, '.modal-title', 'Settings');
  await waitForText(run.app, '.modal-tabs button[aria-pressed="true"]', 'Plugins');
  await run.app.waitFor(() => run.app.execute(`return !!document.querySelector('.plugin-row[data-plugin="map"] button')`));
  await run.app.execute(`document.querySelector('.plugin-row[data-plugin="map"] button').click()`);
  await run.app.waitFor(() => run.app.execute(`return [...document.querySelectorAll('#gmcpPaths option')].some((o) => o.value === 'Room.Info.num')`));
  for (const [field, path] of [['id', 'Room.Info.num'], ['name', 'Room.Info.name'], ['exits', 'Room.Info.exits'], ['area', 'Room.Info.area']])
    await setPath(field, path);
  await run.app.execute(`[...document.querySelectorAll('.modal-actions button')].find((b) => b.textContent === 'Save').click()`);
  await run.app.waitFor(() => run.app.execute(`return !document.querySelector('[data-wizard=map-wizard]')`));
  await run.app.execute(`[...document.querySelectorAll('.modal-actions button')].find((b) => b.textContent === 'Cancel').click()`);

  await run.app.waitFor(async () => (await currentRoom()) === '1');
  await type('n');
  await run.app.waitFor(async () => (await currentRoom()) === '2');
  await type('e');
  await run.app.waitFor(async () => (await currentRoom()) === '3');
  const area = await invoke(run.app, 'map_area', { world: 'Moor', area: 'Moor' });
  const walked = area.ok.edges.filter((e) => !e.inferred).map((e) => `${e.from}-${e.dir}-${e.to}`).sort();
  assert.deepEqual(walked, ['1-n-2', '2-e-3']);

  // A click on the gate walks back by the links the map knows.
  await clickRoom('1');
  await run.app.waitFor(async () => (await currentRoom()) === '1');
  assert.deepEqual(moves(), ['n', 'e', 'w', 's']);

  // East to the cairn: the way back is assumed. Walking it lands in a bog: the walk stops and the assumed
  // link is forgotten.
  await type('e');
  await run.app.waitFor(async () => (await currentRoom()) === '4');
  const assumed = (graph) => graph.edges.some((e) => e.from === '4' && e.dir === 'w' && e.inferred);
  assert.ok(assumed((await invoke(run.app, 'map_area', { world: 'Moor', area: 'Moor' })).ok));
  await clickRoom('1');
  await run.app.waitFor(() =>
    run.app.execute(`return document.querySelector('.session-view:not([hidden])').textContent.includes(arguments[0])`,
      ['Walk stopped: going w did not land where the map said. That link is forgotten — walk it again and it records properly.']),
  );
  const after = await invoke(run.app, 'map_area', { world: 'Moor', area: 'Moor' });
  // Going w from the cairn did lead somewhere: to the bog, which is what the map now says.
  assert.deepEqual(after.ok.edges.filter((e) => e.from === '4').map((e) => [e.dir, e.to, Boolean(e.inferred)]), [['w', '9', false]]);
});
