import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './page.mjs';
import { callNames, calls, events, mount, waitForEvent, world } from './worlds_fixture.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.stop());

const partLabels = ['Triggers, aliases, timers', 'Output panes', 'Map and vitals setup', 'Input syntax', 'Colours and theme'];
const part = (page, label) => page.getByTitle(new RegExp(`^${label} `));
const apply = (page) => page.locator('.modal-actions button.primary');

const source = world('Main', {
  link: 'x', triggers: [{ id: 'src-t' }], aliases: [{ id: 'src-a' }], timers: [], macros: [{ id: 'src-m' }],
  variables: [{ name: 'src', value: '1' }], panes: [{ id: 'p', name: 'chat' }], theme: 'light',
  input: { stack_char: '|', speedwalk_prefix: '#' },
});
const target = world('Alt', {
  link: 'x', triggers: [{ id: 'own-t' }], aliases: [], timers: [{ id: 'own-timer' }], macros: [{ id: 'own-m' }],
  variables: [{ name: 'own', value: '1' }], host: 'alt.example',
});

describe('SyncDialog', () => {
  it('opens on the only family member with four parts ticked, and refuses to copy nothing', async () => {
    const page = await mount(harness, 'SyncDialog', { target, family: [source], busyWorlds: [] });
    assert.equal(await page.locator('.modal-title').textContent(), 'Sync into Alt');
    assert.equal(await page.getByLabel('Copy from').inputValue(), 'Main');
    const ticked = [];
    for (const label of partLabels) ticked.push(await part(page, label).isChecked());
    assert.deepEqual(ticked, [true, true, true, true, false]);
    for (const label of partLabels.slice(0, 4)) await part(page, label).uncheck();
    await apply(page).click();
    assert.equal(await page.locator('[role=alert]').textContent(), 'Tick at least one thing to copy.');
    assert.ok(!(await callNames(page)).includes('save_profile'));
    await page.close();
  });

  it('names an open source or target and disables "Copy in"', async () => {
    for (const [busy, names] of [[['Main'], 'Main'], [['Main', 'Alt'], 'Alt, Main'], [[], null]]) {
      const page = await mount(harness, 'SyncDialog', { target, family: [source], busyWorlds: busy });
      const alerts = await page.locator('[role=alert]').allTextContents();
      if (names) assert.match(alerts[0], new RegExp(`^Close the tab for ${names} first\\.`));
      else assert.deepEqual(alerts, []);
      assert.equal(await apply(page).isDisabled(), names !== null);
      await page.close();
    }
  });

  it('replaces the ticked lists whole over the target as stored, and leaves every other field as stored', async () => {
    // The store holds a variable that a running session saved after the page listed the target.
    const storedTarget = { ...target, variables: [{ name: 'own', value: '2' }] };
    const page = await mount(harness, 'SyncDialog', { target, family: [source], busyWorlds: [] }, {
      answers: { list_profiles: [source, storedTarget] },
    });
    for (const label of partLabels.slice(1, 4)) await part(page, label).uncheck();
    await apply(page).click();
    await waitForEvent(page, 'onSaved');
    const saves = (await calls(page)).filter((c) => c.name === 'save_profile').map((c) => c.stored ?? c.args.profile);
    assert.equal(saves.length, 1, 'the source is never written');
    assert.deepEqual(saves[0], { ...storedTarget, triggers: source.triggers, aliases: source.aliases, timers: source.timers });
    assert.deepEqual((await events(page)).map((e) => e.name), ['onSaved', 'onClose']);
    await page.close();
  });

  it('shows a failed save in the error line and stays open', async () => {
    const page = await mount(harness, 'SyncDialog', { target: { ...target, host: '' }, family: [source], busyWorlds: [] }, {
      answers: { list_profiles: [] },
      failures: { save_profile: 'A profile needs a host.' },
    });
    await apply(page).click();
    await page.waitForSelector('[role=alert]');
    assert.equal(await page.locator('[role=alert]').textContent(), 'A profile needs a host.');
    assert.ok(await apply(page).isEnabled());
    assert.deepEqual(await events(page), []);
    await page.close();
  });
});
