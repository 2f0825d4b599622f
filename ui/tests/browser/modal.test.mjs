import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './page.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.stop());

describe('Modal backdrop', () => {
  it('stays open when a press on the backdrop is released inside the panel', async () => {
    const page = await harness.open('modal');
    await page.click('#open-login');
    const panel = await page.locator('.modal').boundingBox();
    await page.mouse.move(5, 5);
    await page.mouse.down();
    await page.mouse.move(panel.x + 20, panel.y + 20, { steps: 4 });
    await page.mouse.up();
    assert.equal(await page.locator('.overlay').count(), 1);
    await page.close();
  });
});
