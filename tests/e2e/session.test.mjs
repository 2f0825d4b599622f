// The session view in the real window: what it keeps across a program restart.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { App, makeHome } from './driver.mjs';

let home;
let app;

before(async () => {
  home = makeHome();
  app = await App.start(home);
  await app.setTimeouts(60_000);
});

after(async () => {
  await app?.stop();
  home?.remove();
});

function invoke(name, args = {}) {
  return app.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__brask.invoke(arguments[0], arguments[1]).then((ok) => done({ ok }), (err) => done({ err }));`,
    [name, args],
  );
}

async function openWorld(name) {
  await app.waitFor(() =>
    app.execute(
      `const row = [...document.querySelectorAll('.world-row')].find((r) => r.querySelector('.world-name').textContent === arguments[0]);
       const button = row?.querySelector('button.primary');
       if (button) button.click();
       return !!button;`,
      [name],
    ),
  );
  await app.waitFor(() => app.execute(`return !!document.querySelector('.session-view:not([hidden]) .edge-stack')`));
}

const stackOf = (edge) =>
  app.execute(
    `return [...document.querySelectorAll('.session-view:not([hidden]) .edge-stack[data-edge="' + arguments[0] + '"] > .stack-section')]
       .map((e) => e.dataset.panelId)`,
    [edge],
  );

test('a moved panel is back after a program restart', async () => {
  assert.deepEqual(await invoke('save_profile', { profile: { name: 'Dockside', host: '127.0.0.1', port: 9 } }), { ok: null });
  await app.execute('location.reload()');
  await app.waitFor(() => app.execute('return document.readyState === "complete" && !!window.__brask'));
  await openWorld('Dockside');
  assert.deepEqual(await stackOf('right'), ['map', 'vitals']);
  await app.execute(
    `const select = document.querySelector('.stack-section[data-panel-id="map"] select');
     Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, 'left');
     select.dispatchEvent(new Event('change', { bubbles: true }));`,
  );
  await app.waitFor(async () => (await stackOf('left')).includes('map'));
  await app.waitFor(() =>
    app.execute(`return (localStorage.getItem('brask.dock.layout.v6:Dockside') ?? '').includes('stack:left')`),
  );

  await app.stop();
  app = await App.start(home);
  await app.setTimeouts(60_000);
  await openWorld('Dockside');
  assert.deepEqual(await stackOf('left'), ['map']);
  assert.deepEqual(await stackOf('right'), ['vitals']);
});
