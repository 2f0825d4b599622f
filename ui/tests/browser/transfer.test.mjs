import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './page.mjs';
import { callNames, calls, events, mount, setBridge, waitForCall, waitForEvent, world } from './worlds_fixture.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.stop());

const main = (page) => page.locator('.modal-actions button.primary');
const preview = (extra = {}) => ({
  name: 'Cave', host: 'cave.example', port: 23, taken: false, triggers: 4, aliases: 2, timers: 1, disarmed: 0, ...extra,
});

describe('ExportDialog', () => {
  it('changes nothing when the file dialog is cancelled', async () => {
    const page = await mount(harness, 'ExportDialog', { profile: world('My World: 2/3') });
    await main(page).click();
    const asked = await waitForCall(page, 'plugin:dialog|save');
    assert.deepEqual(asked, { defaultPath: 'My World_ 2_3.braskworld.json', filters: [{ name: 'Brask world', extensions: ['json'] }] });
    assert.ok(!(await callNames(page)).includes('export_profile'));
    assert.equal(await page.locator('[role=alert]').count(), 0);
    assert.equal(await main(page).textContent(), 'Choose a file…');
    await page.close();
  });

  it('shows a failed export, and a second try can succeed', async () => {
    const page = await mount(harness, 'ExportDialog', { profile: world('Cave') }, {
      answers: { 'plugin:dialog|save': '/locked/Cave.braskworld.json' },
      failures: { export_profile: 'Could not write the export: Permission denied' },
    });
    await page.getByTitle('Include the post-login commands').check();
    await main(page).click();
    await page.waitForSelector('[role=alert]');
    assert.equal(await page.locator('[role=alert]').textContent(), 'Could not write the export: Permission denied');
    assert.equal(await main(page).textContent(), 'Choose a file…');
    await setBridge(page, { answers: { 'plugin:dialog|save': '/home/me/Cave.braskworld.json' }, failures: {} });
    await main(page).click();
    await page.waitForSelector('text=Saved to');
    assert.equal(await page.locator('.modal-body code').textContent(), '/home/me/Cave.braskworld.json');
    assert.equal(await page.locator('[role=alert]').count(), 0);
    const exports = (await calls(page)).filter((c) => c.name === 'export_profile').map((c) => c.args);
    assert.deepEqual(exports[1], { name: 'Cave', path: '/home/me/Cave.braskworld.json', includeLogin: true });
    await page.locator('.modal-actions button:has-text("Done")').click();
    assert.deepEqual((await events(page)).map((e) => e.name), ['onClose']);
    await page.close();
  });
});

describe('ImportDialog', () => {
  it('changes nothing when the file dialog is cancelled, and stays in its first form for a file that is not an export', async () => {
    const page = await mount(harness, 'ImportDialog', {});
    await main(page).click();
    await waitForCall(page, 'plugin:dialog|open');
    assert.ok(!(await callNames(page)).includes('import_profile'));
    assert.equal(await page.locator('[role=alert]').count(), 0);
    await setBridge(page, {
      answers: { 'plugin:dialog|open': '/tmp/notes.json' },
      failures: { import_profile: 'That file is not a Brask world export.' },
    });
    await main(page).click();
    await page.waitForSelector('[role=alert]');
    assert.equal(await page.locator('[role=alert]').textContent(), 'That file is not a Brask world export.');
    assert.equal(await main(page).textContent(), 'Choose a file…');
    await page.close();
  });

  it('proposes " (imported)" for a taken name, refuses a blank save-as, and imports under the typed name', async () => {
    const page = await mount(harness, 'ImportDialog', {}, {
      answers: { 'plugin:dialog|open': '/tmp/cave.json', import_profile: preview({ taken: true, disarmed: 3 }) },
    });
    await main(page).click();
    const saveAs = page.getByLabel('Save as');
    await saveAs.waitFor();
    assert.equal(await saveAs.inputValue(), 'Cave (imported)');
    assert.equal(await page.getByText('4 triggers, 2 aliases, 1 timer.').count(), 1);
    assert.match(await page.locator('.hint.warn').textContent(), /^3 of those run scripts/);
    await saveAs.fill('   ');
    assert.ok(await main(page).isDisabled());
    assert.equal(await page.locator('[role=alert]').textContent(), 'You already have a world called "Cave". Give this one another name.');
    await saveAs.fill(' Cave two ');
    await setBridge(page, { answers: { import_profile: preview({ name: 'Cave two' }) } });
    await main(page).click();
    await waitForEvent(page, 'onClose');
    const imports = (await calls(page)).filter((c) => c.name === 'import_profile').map((c) => c.args);
    assert.deepEqual(imports, [
      { path: '/tmp/cave.json', confirm: false, rename: null },
      { path: '/tmp/cave.json', confirm: true, rename: 'Cave two' },
    ]);
    assert.deepEqual(await events(page), [{ name: 'onSaved', args: ['Cave two'] }, { name: 'onClose', args: [] }]);
    await page.close();
  });

  it('saves a free name under its own name from a blank field, and keeps the preview when the back end refuses', async () => {
    const page = await mount(harness, 'ImportDialog', {}, {
      answers: { 'plugin:dialog|open': '/tmp/cave.json', import_profile: preview() },
    });
    await main(page).click();
    await page.getByLabel('Save as').waitFor();
    assert.equal(await page.getByLabel('Save as').inputValue(), '');
    assert.equal(await page.locator('.hint.warn').count(), 0, 'no warning without script rules');
    await page.getByLabel('Save as').fill('Moor');
    await setBridge(page, { failures: { import_profile: 'A world called "Moor" already exists. Give the import another name.' } });
    await main(page).click();
    await page.waitForSelector('[role=alert]');
    assert.match(await page.locator('[role=alert]').textContent(), /^A world called "Moor" already exists/);
    assert.equal(await page.getByLabel('Save as').inputValue(), 'Moor');
    await page.getByLabel('Save as').fill('  ');
    await setBridge(page, { failures: {} });
    await main(page).click();
    await waitForEvent(page, 'onSaved');
    assert.equal((await calls(page)).filter((c) => c.name === 'import_profile').at(-1).args.rename, null);
    await page.close();
  });
});
