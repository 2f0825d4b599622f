// An old map folder of 100,000 rooms, imported in the background while another world plays: the
// window keeps answering throughout, the imported map is the folder's, and a program killed part way
// through imports the same map at its next start.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { App, processesOf } from './driver.mjs';
import { greetingGame, startsProgram } from './fixture.mjs';
import { invoke, openWorld, reloadPage } from './page_actions.mjs';

const areas = 10;
const roomsPerArea = 10_000;
const areaName = (a) => `Area ${a}`;

// Rooms in a line, each file's last room leading into the next file's first; the same text both ways
// the test reads it: the folder it writes and the map it reads back.
function writeFolder(folder) {
  mkdirSync(folder, { recursive: true });
  for (let a = 0; a < areas; a++) {
    const rooms = {};
    const edges = [];
    for (let r = 0; r < roomsPerArea; r++) {
      const id = String(r);
      rooms[`k${r}`] = { id, name: `Room ${r} of ${areaName(a)}`, desc: 'Plain.', x: r % 100, y: Math.floor(r / 100), z: a };
      if (r + 1 < roomsPerArea) edges.push({ from: id, to: String(r + 1), dir: 'e' });
      else if (a + 1 < areas) edges.push({ from: id, to: '0', dir: 'e', toArea: areaName(a + 1) });
    }
    writeFileSync(join(folder, `area${a}.json`), JSON.stringify({ area: areaName(a), rooms, edges }));
  }
}

// One line per room and per exit, sorted: the folder's rows, and the map's as map_area answers them.
function folderRows(folder) {
  const lines = [];
  for (let a = 0; a < areas; a++) {
    const file = JSON.parse(readFileSync(join(folder, `area${a}.json`), 'utf8'));
    for (const room of Object.values(file.rooms))
      lines.push(`room ${file.area}/${room.id}|${room.name}|${room.desc}|${room.x},${room.y},${room.z}`);
    for (const e of file.edges) lines.push(`exit ${file.area}/${e.from} ${e.dir} ${e.toArea ?? file.area}/${e.to}`);
  }
  return lines;
}
const digest = (lines) => createHash('sha256').update([...lines].sort().join('\n')).digest('hex');

// The map's rows, read in the page through the map commands an area at a time, so that no call keeps
// the page's thread busy long enough for the window to count it as not answering; sorted and digested
// here.
const areaRows = (app, area) =>
  app.executeAsync(
    `const done = arguments[arguments.length - 1];
     const area = arguments[0];
     window.__brask.invoke('map_area', { world: 'Old', area }).then((g) => {
       const lines = [];
       for (const r of Object.values(g.rooms)) lines.push('room ' + area + '/' + r.id + '|' + r.name + '|' + r.desc + '|' + r.x + ',' + r.y + ',' + r.z);
       for (const e of g.edges) lines.push('exit ' + area + '/' + e.from + ' ' + e.dir + ' ' + (e.toArea ?? area) + '/' + e.to);
       done(lines);
     }, (e) => done({ error: String(e) }));`,
    [area],
  );
async function mapDigest(app) {
  const names = await invoke(app, 'map_areas', { world: 'Old' });
  assert.ok(Array.isArray(names.ok), JSON.stringify(names));
  const lines = [];
  for (const area of names.ok) {
    const rows = await areaRows(app, area);
    assert.ok(Array.isArray(rows), `${area}: ${JSON.stringify(rows)}`);
    lines.push(...rows);
  }
  return { areas: names.ok.length, lines: lines.length, hash: digest(lines) };
}

const oldFolder = (home) => join(home.dirs.HOME, 'Documents', 'Brask', 'Maps', 'Old');

const run = startsProgram({ game: greetingGame, prepare: (home) => writeFolder(oldFolder(home)) });

// Starts the import with the map's first command and, until that command answers, asks the back end
// how far the import is as fast as answers come: every answer is a round trip through the window's
// main thread. The record says when each came, in the page's clock.
const startImport = (app) =>
  app.execute(
    `const record = { asked: performance.now(), answers: [], done: null, result: null };
     window.__import = record;
     window.__brask.invoke('map_areas', { world: 'Old' }).then(
       (names) => { record.result = { names }; record.done = performance.now(); },
       (err) => { record.result = { err }; record.done = performance.now(); });
     (async () => {
       while (record.done === null) {
         const rooms = await window.__brask.invoke('map_importing', { world: 'Old' });
         record.answers.push({ at: performance.now(), rooms });
       }
     })();`,
  );
const importRecord = (app) => app.execute('return window.__import');

test('a folder of 100,000 rooms imports in the background while another world plays, and equals the folder', async () => {
  const { app, game, home } = run;
  const expected = digest(folderRows(oldFolder(home)));
  for (const world of [{ name: 'Live', host: '127.0.0.1', port: game.port }, { name: 'Old', host: '127.0.0.1', port: 1 }])
    assert.deepEqual(await invoke(app, 'save_profile', { profile: world }), { ok: null });
  await reloadPage(app);
  await openWorld(app, 'Live');
  await app.waitFor(() => game.events.some((e) => e.opened));

  await startImport(app);
  await app.waitFor(async () => (await importRecord(app)).done !== null, 600_000);
  const record = await importRecord(app);
  assert.deepEqual(record.result, { names: Array.from({ length: areas }, (_, a) => areaName(a)) });
  // The window answered all along: no wait between two answers, nor before the first, nor after the
  // last, came near the whole import's length. The bound is loose for a loaded machine; the figures
  // are printed for the record.
  const times = [record.asked, ...record.answers.map((a) => a.at), record.done];
  const gaps = times.slice(1).map((t, i) => t - times[i]);
  const running = record.answers.filter((a) => typeof a.rooms === 'number');
  console.log(`import ${Math.round(record.done - record.asked)} ms, ${record.answers.length} round trips,` +
    ` ${running.length} while it ran, worst gap ${Math.round(Math.max(...gaps))} ms`);
  assert.ok(Math.max(...gaps) < 10_000, `worst gap ${Math.max(...gaps)} ms`);
  for (let i = 1; i < running.length; i++) assert.ok(running[i].rooms >= running[i - 1].rooms);
  assert.equal(record.answers.at(-1).rooms, null);
  assert.equal(existsSync(oldFolder(home)), false);

  // Reading 100,000 rooms back through the window takes a sanitised program on a starved machine
  // more than a minute.
  await app.setTimeouts(600_000);
  const map = await mapDigest(app);
  assert.deepEqual(map, { areas, lines: areas * roomsPerArea * 2 - 1, hash: expected });
});

test('a program killed while it imports imports the same map at its next start', async () => {
  const { home } = run;
  await run.app.stop();
  // The old folder again, and no map yet.
  for (const suffix of ['', '-wal', '-shm']) rmSync(join(home.dirs.HOME, 'Documents', 'Brask', 'Maps', `Old.db${suffix}`), { force: true });
  writeFolder(oldFolder(home));
  const expected = digest(folderRows(oldFolder(home)));

  run.app = await App.start(home);
  await run.app.setTimeouts(60_000);
  await startImport(run.app);
  // Killed once the import is seen under way (or, on a very quick machine, once it is over).
  await run.app.waitFor(async () => {
    const r = await importRecord(run.app);
    return r.done !== null || r.answers.some((a) => typeof a.rooms === 'number' && a.rooms > 0);
  }, 600_000);
  const brask = processesOf(home.dirs.HOME).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, 'latin1').split('\0')[0].endsWith('/brask');
    } catch {
      return false;
    }
  });
  assert.equal(brask.length, 1);
  const seen = (await importRecord(run.app)).answers.filter((a) => typeof a.rooms === 'number').at(-1);
  process.kill(brask[0], 'SIGKILL');
  console.log(`killed after ${seen?.rooms ?? 'no'} rooms seen written, the folder ${existsSync(oldFolder(home)) ? 'still there' : 'gone'}`);
  await run.app.stop();

  run.app = await App.start(home);
  await run.app.setTimeouts(600_000);
  const map = await mapDigest(run.app);
  assert.deepEqual(map, { areas, lines: areas * roomsPerArea * 2 - 1, hash: expected });
  assert.equal(existsSync(oldFolder(home)), false);
});
