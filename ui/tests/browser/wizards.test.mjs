import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './page.mjs';
import { calls, events, mount, setBridge, waitForCall, waitForEvent, world } from './worlds_fixture.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.stop());

const gmcp = [
  { package: 'Char.Vitals', data: JSON.stringify({ hp: 50, maxhp: 100 }) },
  { package: 'Room.Info', data: JSON.stringify({ num: 1234, name: 'Gate', exits: { n: 2 }, ship: { deck: { level: 3 } } }) },
];
const saved = async (page) => (await calls(page)).filter((c) => c.name === 'save_profile').map((c) => c.stored ?? c.args.profile);
const row = (page, field) => page.locator(`[data-field=${field}]`);

async function openWizard(view, props = {}, bridge = {}, { clock = false } = {}) {
  if (!clock) return mount(harness, view, { sid: 4, profileName: 'Cave', embedded: false, ...props }, bridge);
  const page = await harness.open('worlds', undefined, { clock: true });
  await setBridge(page, bridge);
  await page.evaluate((props) => window.__mount('MapWizard', props), { sid: 4, profileName: 'Cave', ...props });
  return page;
}

describe('MapWizard', () => {
  it('polls GMCP every second while open and shows suggestions, resolved values and the warning sign', async () => {
    const page = await openWizard('MapWizard', {}, { answers: { list_profiles: [world('Cave')], gmcp_state: gmcp } }, { clock: true });
    const polls = () => page.evaluate(() => window.__calls.filter((c) => c.name === 'gmcp_state').map((c) => c.args.sid));
    await page.clock.runFor(10);
    assert.deepEqual(await polls(), [4]);
    await page.clock.runFor(3000);
    assert.deepEqual(await polls(), [4, 4, 4, 4]);
    assert.deepEqual(await page.$$eval('#gmcpPaths option', (os) => os.map((o) => o.value)), [
      'Char.Vitals.hp', 'Char.Vitals.maxhp', 'Room.Info.num', 'Room.Info.name', 'Room.Info.exits', 'Room.Info.exits.n',
      'Room.Info.ship', 'Room.Info.ship.deck',
    ]);
    assert.doesNotMatch(await page.locator('.wizard > .hint').first().textContent(), /No GMCP yet/);

    const cases = [
      // [field, typed, warning shown, resolved text]
      ['id', 'Room.Info.num', false, '→ 1234'],
      ['name', 'Room.Info.nam', true, '→ (nothing right now)'],
      // Three levels below its package: it resolves, yet is not a suggestion.
      ['area', 'Room.Info.ship.deck.level', true, '→ 3'],
      ['exits', 'Room.Info.exits', false, '→ {"n":2}'],
    ];
    for (const [field, typed, warned, resolved] of cases) {
      await row(page, field).locator('input').fill(typed);
      assert.equal(await row(page, field).locator('.gmcp-warn').count(), warned ? 1 : 0, field);
      assert.equal(await row(page, field).locator('.gmcp-resolved').textContent(), resolved, field);
    }
    assert.equal(await row(page, 'name').locator('.gmcp-warn').getAttribute('title'),
      'Not in the GMCP arriving right now. Fine for a field that appears elsewhere (e.g. a ship field while planet-side), but it may also be a typo — it shows nothing until it resolves.');
    assert.equal(await row(page, 'desc').locator('.gmcp-resolved').count(), 0);
    await page.close();
  });

  it('lines up the six path fields in one column, as the vitals rows are', async () => {
    const page = await openWizard('MapWizard', {}, { answers: { list_profiles: [world('Cave')], gmcp_state: [] } });
    await page.waitForSelector('[data-field=area] input');
    const lefts = await page.locator('[data-field] .gmcp-picker').evaluateAll((ps) => ps.map((p) => Math.round(p.getBoundingClientRect().left)));
    assert.equal(lefts.length, 6);
    assert.deepEqual(new Set(lefts).size, 1, `pickers start at ${lefts}`);
    await page.close();
  });

  it('refuses an empty Room ID, and saves only the map over the stored world', async () => {
    const stored = world('Cave', { map: { id: '', name: '', exits: '', environment: '', desc: '', area: '', shape: '', fields: [] } });
    const page = await openWizard('MapWizard', {}, { answers: { list_profiles: [stored], gmcp_state: [] } });
    await waitForCall(page, 'get_profile');
    assert.match(await page.locator('.wizard > .hint').first().textContent(), /No GMCP yet — connect and move once so data arrives\.$/);
    assert.equal(await page.getByLabel('Room shape').inputValue(), 'square');
    assert.equal(await page.locator('.wizard-slot').count(), 4);
    assert.deepEqual(await page.locator('.slot-mark').allTextContents(), ['top', 'top', 'bot', 'bot']);

    await page.click('.modal-actions button:has-text("Save")');
    assert.equal(await page.locator('.error-line').textContent(), 'Pick a Room ID field — the mapper needs it to tell rooms apart.');
    assert.deepEqual(await saved(page), []);

    // A second option in the first slot, then the world changes elsewhere before the save.
    await page.locator('.wizard-slot[data-slot="0"] .link-button').click();
    await page.locator('.wizard-slot[data-slot="0"] .slot-header').nth(1).fill('Ship');
    await page.locator('.wizard-slot[data-slot="0"] .gmcp-path').nth(1).fill('Ship.Info.name');
    assert.equal(await page.locator('.wizard-slot[data-slot="0"] .slot-or').textContent(), 'or');
    await page.getByLabel('Room shape').selectOption('hex');
    await row(page, 'id').locator('input').fill(' ');
    await setBridge(page, { answers: { list_profiles: [{ ...stored, triggers: [{ id: 'new' }] }] } });
    await page.click('.modal-actions button:has-text("Save")');
    await waitForEvent(page, 'onClose');
    const [profile] = await saved(page);
    assert.deepEqual(profile.triggers, [{ id: 'new' }]);
    assert.deepEqual(profile.map, {
      id: ' ', name: '', exits: '', environment: '', desc: '', area: '', shape: 'hex',
      fields: [
        { options: [{ label: '', path: '' }, { label: 'Ship', path: 'Ship.Info.name' }] },
        { options: [{ label: '', path: '' }] }, { options: [{ label: '', path: '' }] }, { options: [{ label: '', path: '' }] },
      ],
    });
    assert.deepEqual((await events(page)).map((e) => e.name), ['onSaved', 'onClose']);
    await page.close();
  });

  it('stays open with the store\'s text when the save fails', async () => {
    const page = await openWizard('MapWizard', { embedded: true },
      { answers: { list_profiles: [world('Cave', { map: { id: 'Room.Info.num', fields: [] } })] }, failures: { save_profile: 'disk full' } });
    await waitForCall(page, 'get_profile');
    assert.equal(await page.locator('.modal-title').count(), 0);
    await page.click('.modal-actions button:has-text("Save")');
    await page.waitForSelector('.error-line');
    assert.equal(await page.locator('.error-line').textContent(), 'disk full');
    assert.deepEqual(await events(page), []);
    await page.close();
  });

  it('reads in German, as the map does, while the plugin editor stays English', async () => {
    const page = await openWizard('MapWizard', { locale: 'de' }, { answers: { list_profiles: [world('Cave')], gmcp_state: [] } });
    await waitForCall(page, 'get_profile');
    assert.equal(await page.locator('.modal-title').textContent(), 'Karteneinrichtung – Cave');
    assert.doesNotMatch(await page.locator('.wizard').textContent(), /Room shape|Extra readouts/);
    const map = { connected: true, graph: { rooms: {}, edges: [] }, currentId: null, exits: [], currentArea: '', viewArea: '',
      knownAreas: [], fields: [], shape: 'square', configured: false, locale: 'de' };
    await page.evaluate((props) => window.__mount('MapPanel', props), map);
    assert.match(await page.locator('#root').textContent(), /^Diese Welt ist noch nicht für die Karte eingerichtet\./);
    const plugin = { id: 'p', name: 'P', bundled: false, targets: [], digest: '', rules: {}, lua: '', panel: null };
    await page.evaluate((props) => window.__mount('PluginEditor', props), { plugin, sid: 1, profileName: 'Cave', locale: 'de' });
    assert.equal(await page.locator('.modal-title').textContent(), 'Editing P');
    await page.close();
  });
});

describe('VitalsWizard', () => {
  it('starts from the defaults, hides the colour of a gradient bar, and saves only the vitals', async () => {
    const page = await openWizard('VitalsWizard', {}, { answers: { list_profiles: [world('Cave')], gmcp_state: gmcp } });
    await waitForCall(page, 'get_profile');
    const rows = page.locator('.schema-list .schema-row');
    assert.equal(await rows.count(), 8);
    assert.equal(await page.getByLabel('Layout').inputValue(), '');
    const first = rows.first();
    assert.equal(await first.locator('input[type=color]').count(), 1);
    await first.locator('[data-key=gradient] label.toggle').check();
    assert.equal(await first.locator('input[type=color]').count(), 0);
    await first.locator('[data-key=value] input').fill('Char.Vitals.hp');
    assert.equal(await first.locator('[data-key=value] .gmcp-resolved').textContent(), '→ 50');
    await first.locator('[data-key=max] input').fill('Char.Vitals.maxhp');
    // Removing every row but the first, then adding one.
    for (let i = 0; i < 7; i++) await rows.nth(1).locator('button[title=remove]').click();
    await page.click('.schema-list .link-button:has-text("+ vital")');
    assert.equal(await rows.count(), 2);
    await page.getByLabel('Layout').selectOption('horizontal');
    await setBridge(page, { answers: { list_profiles: [world('Cave', { mud: 'changed' })] } });
    await page.click('.modal-actions button:has-text("Save")');
    await waitForEvent(page, 'onClose');
    const [profile] = await saved(page);
    assert.equal(profile.mud, 'changed');
    assert.deepEqual(Object.keys(profile.vitals), ['layout', 'vitals']);
    assert.equal(profile.vitals.layout, 'horizontal');
    const [hp, added] = profile.vitals.vitals;
    assert.deepEqual({ ...hp }, { id: 'name', label: 'Name', color: '#9aa0a6', value: 'Char.Vitals.hp', max: 'Char.Vitals.maxhp', gradient: true });
    assert.deepEqual({ ...added, id: 'x' }, { id: 'x', label: '', color: '#4caf50', gradient: false, value: '', max: '' });
    assert.match(added.id, /^[0-9a-f-]{36}$/);
    await page.close();
  });

  it('shows the empty hint for a list with no rows', async () => {
    const page = await openWizard('VitalsWizard', {}, { answers: { list_profiles: [world('Cave')], gmcp_state: [] } });
    await waitForCall(page, 'get_profile');
    assert.match(await page.locator('.wizard > .hint').first().textContent(), /No GMCP yet — connect so data arrives\.$/);
    const rows = page.locator('.schema-list .schema-row');
    while (await rows.count()) await rows.first().locator('button[title=remove]').click();
    assert.equal(await page.locator('.schema-list > .hint').textContent(), 'No vitals yet. Add one to get started.');
    await page.close();
  });
});
