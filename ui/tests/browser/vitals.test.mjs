import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './page.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.stop());

const gmcp = [{ package: 'Char.Vitals', data: JSON.stringify({ hp: 50, maxhp: 100, sp: 2, maxsp: 3, name: 'Bob' }) }];
const vital = (id, value, max, extra = {}) => ({ id, label: id.toUpperCase(), value, max, color: '', ...extra });

describe('Vitals panel', () => {
  it('polls GMCP every 400 ms while connected and draws bars and readouts', async () => {
    const page = await harness.open('vitals', undefined, { clock: true });
    await page.evaluate((g) => {
      window.__answers.gmcp_state = g;
    }, gmcp);
    await page.evaluate((v) => window.__vitals.set({ configured: true, vitals: v }), [
      vital('hp', 'Char.Vitals.hp', 'Char.Vitals.maxhp'),
      vital('sp', 'Char.Vitals.sp', 'Char.Vitals.maxsp', { gradient: true }),
      vital('name', 'Char.Vitals.name', ''),
    ]);
    await page.clock.runFor(400);
    await page.waitForSelector('[data-vital=hp] .vital-fill');
    const fill = await page.locator('[data-vital=hp] .vital-fill').evaluate((e) => {
      const s = getComputedStyle(e);
      return [e.style.width, s.backgroundColor, s.opacity];
    });
    assert.deepEqual(fill, ['50%', 'rgb(76, 175, 80)', '0.85']);
    assert.equal(await page.locator('[data-vital=hp] .vital-bar, [data-vital=hp]').first().evaluate((e) => getComputedStyle(e).height), '18px');
    assert.equal(await page.locator('[data-vital=hp] .vital-numbers').textContent(), '50 / 100');
    assert.equal(await page.locator('[data-vital=name]').textContent(), 'NAME Bob');
    await page.evaluate(() => window.__vitals.set({ horizontal: true }));
    assert.equal(await page.locator('[data-vital=sp] .vital-numbers').textContent(), '2 / 3 (67%)');
    assert.equal(await page.locator('.vitals-panel').evaluate((e) => getComputedStyle(e).flexDirection), 'row');

    const polls = () => page.evaluate(() => window.__calls.filter((c) => c.name === 'gmcp_state').map((c) => c.args.sid));
    const before = (await polls()).length;
    await page.clock.runFor(1200);
    assert.equal((await polls()).length, before + 3);
    assert.ok((await polls()).every((sid) => sid === 3));

    await page.evaluate(() => window.__vitals.set({ connected: false }));
    assert.equal(await page.locator('.vitals-panel').textContent(), 'Connect to the MUD to see vitals.');
    const stopped = (await polls()).length;
    await page.clock.runFor(2000);
    assert.equal((await polls()).length, stopped);
    await page.close();
  });

  it('a world without vitals shows the eight defaults as dashes under the hint', async () => {
    const page = await harness.open('vitals');
    assert.match(await page.locator('.vitals-panel .hint').textContent(), /^Default vitals shown/);
    assert.deepEqual(await page.$$eval('[data-vital]', (els) => els.map((e) => e.textContent)), [
      'Name —', 'Health —', 'Mana —', 'Move —', 'Experience —', 'To Next Level —', 'Target —', 'Target HP —',
    ]);
    await page.close();
  });
});
