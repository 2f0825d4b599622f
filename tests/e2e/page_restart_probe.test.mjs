// A plugin panel that starts looping once it has loaded, while nobody touches the window: WebKit alone
// would never look, since it asks the page only when input arrives. The window's own probe finds the
// hung page, the page comes back and names the panel; the world opened again and the panel with it,
// the same happens again, after a longer wait, since the page was ended a moment before. No key is
// pressed and nothing is clicked but the panel's own toolbar button.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { processesOf, sleep } from './driver.mjs';
import { greetingGame, startsProgram } from './fixture.mjs';
import { approveAll, invoke, pageBack, restartNote as note, sessionTabs, openWorld, reloadPage, writePlugin } from './page_actions.mjs';

const run = startsProgram({
  game: greetingGame,
  prepare: (home) => {
    // Loops a moment after it has loaded; just before, it tells the game through its Lua, so the test
    // knows when the window stopped without asking the window.
    writePlugin(home, 'spinner', {
      title: 'Spinner',
      html: '<p id="state">spinning soon</p>',
      js: `setTimeout(() => { client.plugin.send({ spinning: true }); setTimeout(() => { for (;;) {} }, 300); }, 500);`,
      lua: `Panel.on(function (m) if m.spinning then Send('spinning') end end)\n`,
    });
  },
});

const webProcesses = (home) =>
  processesOf(home).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, 'latin1').includes('WebKitWebProcess');
    } catch {
      return false;
    }
  });
const count = (app, words) => app.stderr().split(words).length - 1;
const restarts = (app) => count(app, 'the page stopped answering');
const probeMisses = (app) => count(app, 'the page has not answered');
const opened = (game) => game.events.filter((e) => e.opened).map((e) => e.connection);

// Waits, reading only the program's own words on the driver's standard error, for `check`.
async function untilSaid(app, check, end, what) {
  while (!check()) {
    if (Date.now() > end) throw new Error(`${what}: ${app.stderr().slice(-2000)}`);
    await sleep(100);
  }
}

// A page starved of the processor is silent as long as a looping one, but hardly works: a busy machine
// must not cost the player his page and every game connection. Stopping the web process starves it
// wholly, for longer than the watch waits on a page that works.
test('a page that is silent for want of the processor is waited for, and keeps its connection', async () => {
  const { app, game, home } = run;
  assert.deepEqual(await approveAll(app, { name: 'Starved', host: '127.0.0.1', port: game.port }), { ok: null });
  await reloadPage(app);
  await openWorld(app, 'Starved');
  await app.waitFor(() => opened(game).length === 1);
  const { load } = (await invoke(app, 'shell:page_start')).ok;
  const [web] = webProcesses(home.dirs.HOME);
  const [misses, ended] = [probeMisses(app), restarts(app)];
  process.kill(web, 'SIGSTOP');
  try {
    await untilSaid(app, () => probeMisses(app) > misses, Date.now() + 60_000, 'the probe found nothing');
    // Past the grace that a working page is given: 4 s, or 60 s while the page has not yet answered a
    // probe since it loaded, which from here cannot be told.
    await sleep(66_000);
  } finally {
    // Gone if the watch ended it, which the assertions below tell.
    try {
      process.kill(web, 'SIGCONT');
    } catch {}
  }
  assert.match(app.stderr(), /the page is silent but has worked only \d+ ms in \d+ ms \(a busy machine\): it is given longer/);
  await app.waitFor(async () => (await invoke(app, 'shell:page_start')).ok.load === load);
  assert.equal(restarts(app), ended, app.stderr().slice(-2000));
  assert.ok(webProcesses(home.dirs.HOME).includes(web), 'the same web process still runs the page');
  assert.equal(await sessionTabs(app), 1);
  assert.ok(!game.events.some((e) => e.closed), 'the game connection stays open');
});

test('a panel that starts looping while nobody touches the window: the page comes back and names it, twice', async () => {
  const { app, game, home } = run;
  assert.deepEqual(await approveAll(app, { name: 'Hang', host: '127.0.0.1', port: game.port }), { ok: null });
  await reloadPage(app);
  const before = opened(game).length;
  await openWorld(app, 'Hang');
  await app.waitFor(() => opened(game).length === before + 1);

  for (const round of [1, 2]) {
    if (round === 2) {
      await openWorld(app, 'Hang');
      await app.waitFor(() => opened(game).length === before + 2);
    }
    const { load } = (await invoke(app, 'shell:page_start')).ok;
    const [web] = webProcesses(home.dirs.HOME);
    const [misses, ended] = [probeMisses(app), restarts(app)];
    // One call: the click returns before the frame has loaded, and the loop starts a moment later.
    await app.execute(`document.querySelector('.session-view:not([hidden]) .session-toolbar button[title="Spinner"]').click()`);
    const { at: started } = await game.waitFor((e) => e.line === 'spinning' && e.connection === opened(game).at(-1), 30_000);
    // Nothing reaches the window until the probe has found the page silent.
    await untilSaid(app, () => probeMisses(app) > misses, started + 60_000, `round ${round}: the probe found nothing`);
    // WebKitWebDriver drops its session when the page's process is ended while none of its input is
    // waiting in the window, so a pointer move (no key, no click) is kept waiting there until the page
    // is back. The grace the probe started is already running: it decides when the page is ended.
    let moving = null;
    await untilSaid(app, () => {
      moving ??= app.mouse([{ move: [5, 5] }]).catch(() => {}).finally(() => (moving = null));
      return restarts(app) > ended;
    }, started + 120_000, `round ${round}: the page was not restarted`);
    const endedAt = Date.now();
    await pageBack(app, endedAt + 120_000);
    console.log(`round ${round}: ended ${endedAt - started} ms and answering ${Date.now() - started} ms after the panel began to loop`);
    assert.ok(!webProcesses(home.dirs.HOME).includes(web), `round ${round}: the hung web process is gone`);
    assert.deepEqual((await invoke(app, 'shell:page_start')).ok, { load: load + 1, restart: 'unresponsive' }, `round ${round}`);
    await app.waitFor(async () => (await note(app)) !== null);
    assert.ok(
      (await note(app)).includes('These plugin panels were closed so that they cannot stop the window again: Spinner.'),
      `round ${round}: ${await note(app)}`,
    );
    assert.equal(await sessionTabs(app), 0);
    await game.waitFor((e) => e.closed && e.connection === opened(game).at(-1));
  }
  assert.equal(restarts(app), 2);
});
