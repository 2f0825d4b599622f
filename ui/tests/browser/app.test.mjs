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
});
