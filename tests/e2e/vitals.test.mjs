// The vitals panel in the real window, fed by the loopback game server's GMCP, and its wizard's save.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { startsProgram } from './fixture.mjs';
import { clickText, openWorld, invoke, reloadPage, waitForText } from './page_actions.mjs';

const run = startsProgram({
  game: {
    steps: [
      { will: 'gmcp' },
      { expect_raw_hex: 'fffdc9', within_ms: 600000 },
      { gmcp: 'Char.Vitals', data: { hp: 50, maxhp: 100 } },
      { line: 'You feel hurt.' },
      { expect: 'never sent', within_ms: 600000 },
    ],
  },
});


test('hp 50 of 100 draws a half bar, and a change made in the wizard reaches the world file', async () => {
  const vitals = { vitals: [{ id: 'hp', label: 'HP', value: 'Char.Vitals.hp', max: 'Char.Vitals.maxhp', color: '' }], layout: '' };
  assert.deepEqual(await invoke(run.app, 'save_profile', { profile: { name: 'Cave', host: '127.0.0.1', port: run.game.port, vitals } }), { ok: null });
  await reloadPage(run.app);
  await openWorld(run.app, 'Cave');
  await run.app.waitFor(() => run.app.execute(`return document.querySelector('[data-vital=hp] .vital-fill')?.style.width === '50%'`));
  assert.equal(await run.app.execute(`return document.querySelector('[data-vital=hp] .vital-numbers').textContent`), '50 / 100');

  await run.app.execute(`document.querySelector('.icon-button[title="Settings"]').click()`);
  await waitForText(run.app, '.modal-title', 'Settings');
  await clickText(run.app, '.modal-tabs button', 'Plugins');
  await run.app.waitFor(() => run.app.execute(`return !!document.querySelector('.plugin-row[data-plugin="vitals"] button')`));
  await run.app.execute(`document.querySelector('.plugin-row[data-plugin="vitals"] button').click()`);
  await run.app.waitFor(() => run.app.execute(`return !!document.querySelector('[data-wizard=vitals-wizard] select')`));
  // The live suggestions come from the session's GMCP.
  await run.app.waitFor(() => run.app.execute(`return [...document.querySelectorAll('#gmcpPaths option')].map((o) => o.value).join() === 'Char.Vitals.hp,Char.Vitals.maxhp'`));
  await run.app.execute(
    `const select = document.querySelector('[data-wizard=vitals-wizard] select[aria-label="Layout"]');
     Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, 'horizontal');
     select.dispatchEvent(new Event('change', { bubbles: true }));`,
  );
  await run.app.execute(`[...document.querySelectorAll('.modal-actions button')].find((b) => b.textContent === 'Save').click()`);
  const file = join(run.home.dirs.HOME, 'Documents', 'Brask', 'Profiles', 'Cave.json');
  await run.app.waitFor(() => JSON.parse(readFileSync(file, 'utf8')).vitals.layout === 'horizontal');
  assert.equal(JSON.parse(readFileSync(file, 'utf8')).vitals.vitals[0].value, 'Char.Vitals.hp');
});
