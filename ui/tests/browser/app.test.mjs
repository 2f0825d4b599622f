import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './page.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.stop());

const settings = {
  language: 'en', theme: 'dark', keep_command: false, no_auto_dock: false, font_family: 'monospace',
  font_size: 14, scrollback_lines: 10000, stack_cap: 100, speedwalk_cap: 300,
  palette: { ansi: [], fg: '#dddddd', bg: '#111111' }, bold_is_bright: true, log_level: 'info',
};
const answers = (extra = {}) =>
  encodeURIComponent(
    JSON.stringify({ list_profiles: [{ name: 'Riverbend', theme: null, link: '' }], get_settings: settings, ...extra }),
  );

describe('App tabs', () => {
  it('takes a rename when the input is left, and drops it on Escape', async () => {
    const page = await harness.open(`app:${answers()}`);
    await page.click('.world-row:has(.world-name:text-is("Riverbend")) button.primary');
    const tab = page.locator('.tab.session').first();
    for (const [typed, leave, expected] of [
      ['  Scout  ', 'blur', 'Scout'],
      ['Changed', 'Escape', 'Scout'],
    ]) {
      await tab.dblclick();
      await page.fill('.tab-rename', typed);
      if (leave === 'blur') await page.click('.tab:has-text("Home")');
      else await page.press('.tab-rename', leave);
      assert.equal(await page.locator('.tab-rename').count(), 0, `${leave} removes the input`);
      assert.equal(await tab.locator('.tab-label').textContent(), expected, `${leave} after typing ${typed}`);
    }
    await page.close();
  });

  it('after a lost page, closes the plugin panels it showed, says why, and numbers new tabs past the lost page\'s', async () => {
    const plugins = { plugins: [{ id: 'spin', name: 'Spin', bundled: false, targets: [], digest: 'd', panel: { title: 'Spinner', html: 'p.html' } }], broken: [] };
    const page = await harness.open(`app:${answers({ 'shell:page_start': { load: 2, restart: 'unresponsive' }, list_plugins: plugins })}`);
    await page.evaluate(() => {
      localStorage.setItem('brask.dock.shown.v1', JSON.stringify([{ key: 'Riverbend', page: 'lost' }]));
      localStorage.setItem('brask.dock.placement.v3:Riverbend', JSON.stringify({ p: { 'plugin:spin': 'left', map: 'top' }, o: {} }));
    });
    await page.reload();
    await page.waitForSelector('body[data-ready=yes]');
    await page.waitForSelector('.restart-note');
    assert.equal(await page.locator('.restart-note p').textContent(),
      'The window stopped answering, so Brask restarted it. The worlds that were open in it were disconnected; open them again to reconnect. ' +
      "These plugin panels were closed so that they cannot stop the window again: Spinner. They stay switched on; open one from its world's toolbar when you want it.");
    assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('brask.dock.placement.v3:Riverbend'))),
      { p: { 'plugin:spin': 'hidden', map: 'top' }, o: { 'plugin:spin': 'left' } });
    await page.click('.world-row:has(.world-name:text-is("Riverbend")) button.primary');
    await page.waitForFunction(() => window.__calls.some((c) => c.name === 'connect_profile'));
    assert.equal(await page.evaluate(() => window.__calls.find((c) => c.name === 'connect_profile').args.sid), 2 * 65536 + 1);
    // This page's own tab is what the record holds now.
    await page.waitForSelector('.session-dock');
    assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('brask.dock.shown.v1')).map((s) => s.key)), ['Riverbend']);
    await page.click('.restart-note button');
    assert.equal(await page.locator('.restart-note').count(), 0);
    await page.close();
  });
});
