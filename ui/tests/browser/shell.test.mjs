import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './page.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.stop());

const logLines = (page) =>
  page.evaluate(() => window.__calls.filter((c) => c.name === 'log_ui').map((c) => c.args.text));

describe('Modal', () => {
  it('logs its opening and its closing without the characters typed into it', async () => {
    const page = await harness.open('modal');
    await page.click('#open-login');
    const password = page.locator('#password');
    await password.waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'password', 'the dialog content keeps focus');
    await page.keyboard.type('hunter2 S3cr!t');
    await page.keyboard.press('Control+a');
    await page.keyboard.type('zq');
    assert.equal(await password.inputValue(), 'zq', 'typing reaches the field');
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('.overlay').count(), 1, 'Escape is left to the content');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.type('x');

    // A press inside the panel dragged out onto the backdrop does not close it.
    const panel = await page.locator('.modal').boundingBox();
    await page.mouse.move(panel.x + 20, panel.y + 20);
    await page.mouse.down();
    await page.mouse.move(5, 5, { steps: 4 });
    await page.mouse.up();
    assert.equal(await page.locator('.overlay').count(), 1);

    await page.mouse.click(5, 5);
    assert.equal(await page.locator('.overlay').count(), 0);
    const lines = await logLines(page);
    assert.deepEqual(lines, ['modal open: login', 'modal close: login by backdrop detail=1 btn=0, last key Shift+Tab']);
    for (const secret of ['hunter2', 'S3cr', 'zq']) assert.ok(!lines.join('\n').includes(secret));
    await page.close();
  });

  it('keeps a busy dialog open on a backdrop click and names that click when it closes', async () => {
    const page = await harness.open('modal');
    await page.click('#open-busy');
    await page.mouse.click(5, 5, { clickCount: 1 });
    assert.equal(await page.locator('.overlay').count(), 1);
    await page.click('#done');
    assert.deepEqual(await logLines(page), ['modal open: busy', 'modal close: busy by backdrop detail=1 btn=0, last key none']);
    await page.close();
  });

  it('closes by unmount with the last named key', async () => {
    const page = await harness.open('modal');
    await page.click('#open-login');
    await page.keyboard.press('Control+Shift+K');
    await page.keyboard.press('Escape');
    await page.click('#done');
    assert.deepEqual(await logLines(page), ['modal open: login', 'modal close: login by unmount, last key Escape']);
    await page.close();
  });
});

describe('App', () => {
  const worlds = [
    { name: 'Riverbend', theme: 'contrast', link: '' },
    { name: 'Plain', theme: null, link: '' },
    { name: 'Odd', theme: 'no-such-theme', link: '' },
  ];
  const answers = (settings) =>
    encodeURIComponent(JSON.stringify({ list_profiles: worlds, get_settings: settings }));
  const rootColour = (page, name) =>
    page.evaluate((n) => getComputedStyle(document.documentElement).getPropertyValue(`--brask-${n}`).trim(), name);
  const settings = {
    language: 'de', theme: 'light', keep_command: false, no_auto_dock: false, font_family: 'Courier',
    font_size: 17, scrollback_lines: 10000, stack_cap: 100, speedwalk_cap: 300,
    palette: { ansi: [], fg: '#dddddd', bg: '#111111' }, bold_is_bright: true, log_level: 'info',
  };

  it('switches themes with the active tab and tells the back end its language once', async () => {
    const page = await harness.open(`app:${answers(settings)}`);
    await page.waitForSelector('text=Riverbend');
    assert.equal(await rootColour(page, 'bg'), '#ffffff', "the settings' theme");
    assert.equal(await rootColour(page, 'font-size'), '17px');
    assert.equal(await page.locator('.tab').first().textContent(), 'Start', 'German from the settings');

    await page.click('.world-row:has(.world-name:text-is("Riverbend")) button.primary');
    assert.equal(await rootColour(page, 'bg'), '#000000', "the world's own theme");
    assert.equal(await rootColour(page, 'border-3'), '#ffffff');
    await page.click('.tab:has-text("Start")');
    await page.click('.world-row:has(.world-name:text-is("Plain")) button.primary');
    assert.equal(await rootColour(page, 'bg'), '#ffffff', 'a world without a theme follows the settings');
    await page.click('.tab:has-text("Start")');
    await page.click('.world-row:has(.world-name:text-is("Odd")) button.primary');
    assert.equal(await rootColour(page, 'bg'), '#0c0c0c', 'an unknown theme draws dark');
    await page.click('.tab.session:has-text("Riverbend")');
    assert.equal(await rootColour(page, 'bg'), '#000000');
    await page.click('.tab:has-text("Start")');
    assert.equal(await rootColour(page, 'bg'), '#ffffff');

    const locales = await page.evaluate(() => window.__calls.filter((c) => c.name === 'set_ui_locale').map((c) => c.args.code));
    assert.deepEqual(locales, ['en', 'de']);
    assert.deepEqual(await page.evaluate(() => window.__violations), []);
    await page.close();
  });

  it('asks before a second tab of a world and closes tabs after confirming', async () => {
    const page = await harness.open(`app:${answers({ ...settings, language: 'en' })}`);
    await page.click('.world-row:has(.world-name:text-is("Riverbend")) button.primary');
    await page.click('.tab:has-text("Home")');
    await page.click('.world-row:has(.world-name:text-is("Riverbend")) button.primary');
    assert.equal(await page.locator('.modal-title').textContent(), 'Open a second tab on Riverbend?');
    await page.click('.overlay', { position: { x: 3, y: 3 } });
    assert.equal(await page.locator('.tab.session').count(), 1, 'the backdrop only closes the question');

    await page.click('.world-row:has(.world-name:text-is("Riverbend")) button.primary');
    await page.click('button:has-text("Open anyway")');
    assert.equal(await page.locator('.tab.session').count(), 2);
    const lines = await logLines(page);
    assert.ok(lines.includes('modal open: delete-world'));
    assert.ok(lines.every((l) => !l.startsWith('modal') || l.includes('delete-world')));

    // Rename the second tab; blanks keep the label.
    const second = page.locator('.tab.session').nth(1);
    await second.dblclick();
    await page.fill('.tab-rename', '  Alt  ');
    await page.press('.tab-rename', 'Enter');
    assert.equal(await second.locator('.tab-label').textContent(), 'Alt');
    await second.dblclick();
    await page.fill('.tab-rename', '   ');
    await page.press('.tab-rename', 'Enter');
    assert.equal(await second.locator('.tab-label').textContent(), 'Alt');

    await second.locator('.tab-close').click();
    await page.waitForFunction(() => document.querySelectorAll('.tab.session').length === 1);
    const calls = await page.evaluate(() => window.__calls.map((c) => [c.name, c.args]));
    assert.ok(calls.some(([n, a]) => n === 'plugin:dialog|message' && a.message === 'Close Alt? It is still connected.'));
    assert.ok(calls.some(([n, a]) => n === 'close_session' && a.sid === 2));
    assert.equal(await page.locator('.tab.session.active .tab-label').textContent(), 'Riverbend');
    await page.close();
  });
});
