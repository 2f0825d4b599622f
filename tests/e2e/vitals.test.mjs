// The vitals panel in the real window, fed by the loopback game server's GMCP, and its wizard's save.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { App, makeHome } from './driver.mjs';
import { Game } from './game.mjs';
import { clickText, openWorld, invoke, reloadPage, waitForText } from './page_actions.mjs';

let home;
let app;
let game;

before(async () => {
  home = makeHome();
  game = await Game.start({
    steps: [
      { will: 'gmcp' },
      { expect_raw_hex: 'fffdc9', within_ms: 30000 },
      { gmcp: 'Char.Vitals', data: { hp: 50, maxhp: 100 } },
      { line: 'You feel hurt.' },
      { expect: 'never sent', within_ms: 600000 },
    ],
  });
  app = await App.start(home);
  await app.setTimeouts(60_000);
});

after(async () => {
  await app?.stop();
  game?.stop();
  home?.remove();
});


test('hp 50 of 100 draws a half bar, and a change made in the wizard reaches the world file', async () => {
  const vitals = { vitals: [{ id: 'hp', label: 'HP', value: 'Char.Vitals.hp', max: 'Char.Vitals.maxhp', color: '' }], layout: '' };
  assert.deepEqual(await invoke(app, 'save_profile', { profile: { name: 'Cave', host: '127.0.0.1', port: game.port, vitals } }), { ok: null });
  await reloadPage(app);
  await openWorld(app, 'Cave');
  await app.waitFor(() => app.execute(`return document.querySelector('[data-vital=hp] .vital-fill')?.style.width === '50%'`));
  assert.equal(await app.execute(`return document.querySelector('[data-vital=hp] .vital-numbers').textContent`), '50 / 100');

  await app.execute(`document.querySelector('.icon-button[title="Settings"]').click()`);
  await waitForText(app, '.modal-title', 'Settings');
  await clickText(app, '.modal-tabs button', 'Plugins');
  await app.waitFor(() => app.execute(`return !!document.querySelector('.plugin-row[data-plugin="vitals"] button')`));
  await app.execute(`document.querySelector('.plugin-row[data-plugin="vitals"] button').click()`);
  await app.waitFor(() => app.execute(`return !!document.querySelector('[data-wizard=vitals-wizard] select')`));
  // The live suggestions come from the session's GMCP.
  await app.waitFor(() => app.execute(`return [...document.querySelectorAll('#gmcpPaths option')].map((o) => o.value).join() === 'Char.Vitals.hp,Char.Vitals.maxhp'`));
  await app.execute(
    `const select = document.querySelector('[data-wizard=vitals-wizard] select[aria-label="Layout"]');
     Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, 'horizontal');
     select.dispatchEvent(new Event('change', { bubbles: true }));`,
  );
  await app.execute(`[...document.querySelectorAll('[data-wizard=vitals-wizard] .modal-actions button')].find((b) => b.textContent === 'Save').click()`);
  const file = join(home.dirs.HOME, 'Documents', 'Brask', 'Profiles', 'Cave.json');
  await app.waitFor(() => JSON.parse(readFileSync(file, 'utf8')).vitals.layout === 'horizontal');
  assert.equal(JSON.parse(readFileSync(file, 'utf8')).vitals.vitals[0].value, 'Char.Vitals.hp');
});
