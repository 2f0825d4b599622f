import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './page.mjs';
import { calls, callNames, events, mount, release, waitForCall, waitForEvent, world } from './worlds_fixture.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.stop());

const rain = { id: 't1', name: 'Rain', group: '', pattern: 'rain', enabled: true, action: { kind: 'send', command: 'look' } };
const found = (extra = {}) => ({
  id: 'weather', name: 'Weather', version: '1.0', author: 'Ann', description: 'Skies', bundled: false, targets: [],
  digest: 'd1', capabilities: [], outputs: [], inputs: [], lua: 'main.lua', panel: null, dir: '/p/weather',
  rules: { triggers: [rain], aliases: [], timers: [], macros: [], variables: [{ name: 'target', value: 'rat' }], panes: [] },
  ...extra,
});
const save = (page) => page.click('.modal-actions button.primary');
const saves = async (page) => (await calls(page)).filter((c) => c.name === 'save_plugin').map((c) => c.args);

function openEditor(plugin, bridge = {}, stored = world('Cave')) {
  return mount(harness, 'PluginEditor', { plugin, sid: 2, profileName: 'Cave' }, {
    ...bridge, answers: { list_profiles: [stored], plugin_file: 'Note("hi")', ...bridge.answers },
  });
}

describe('PluginEditor', () => {
  it('refuses to save until its files have arrived, then saves the whole spec', async () => {
    const page = await openEditor(found({ targets: ['caves'] }), { held: ['plugin_file'] });
    assert.equal(await page.locator('.modal-title').textContent(), 'Editing Weather');
    assert.deepEqual(await page.locator('.modal-tabs button').allTextContents(),
      ['Details', 'Triggers 1', 'Aliases', 'Timers', 'Macros', 'Variables 1', 'Output panes', 'Script', 'Panel']);
    await save(page);
    assert.equal(await page.locator('.error-line').textContent(),
      'Still reading this plugin\'s files. Saving now would write over what has not arrived yet.');
    await release(page, 'plugin_file');
    await page.getByTitle('Let this run on any game, not just caves').check();
    await page.getByLabel('Name', { exact: true }).fill('  ');
    await save(page);
    assert.equal(await page.locator('.error-line').textContent(), 'A plugin needs a name.');
    await page.getByLabel('Name', { exact: true }).fill('Skies');
    await save(page);
    await waitForEvent(page, 'onClose');
    assert.deepEqual(await saves(page), [{
      id: 'weather',
      spec: {
        name: 'Skies', author: 'Ann', description: 'Skies', version: '1.0', lua: 'Note("hi")',
        panel: { title: '', html: '', css: '', js: '' }, rules: found().rules, generic: true,
      },
    }]);
    assert.deepEqual((await events(page)).map((e) => e.name), ['onSaved', 'onClose']);
    await page.close();
  });

  it('keeps Save refused when a panel file cannot be read, and shows why', async () => {
    const plugin = found({ lua: '', panel: { title: 'Sky', html: 'p.html', css: '', js: '' } });
    const page = await openEditor(plugin, { failures: { plugin_file: 'That plugin file is too large to load.' } });
    await page.waitForSelector('.error-line');
    assert.equal(await page.locator('.error-line').textContent(), 'That plugin\'s panel could not be loaded: That plugin file is too large to load.');
    await save(page);
    assert.match(await page.locator('.error-line').textContent(), /^Still reading/);
    assert.ok(!(await callNames(page)).includes('save_plugin'));
    await page.close();
  });

  it('edits the panel texts, warns of a script block in any case, and shows a failed save unchanged', async () => {
    const plugin = found({ lua: '', panel: { title: 'Sky', html: 'p.html', css: 'p.css', js: '' } });
    const page = await openEditor(plugin, {
      answers: { plugin_file: '<p>old</p>' }, failures: { save_plugin: "that plugin's html is too large" },
    });
    await waitForCall(page, 'plugin_file', 1);
    assert.deepEqual((await calls(page)).filter((c) => c.name === 'plugin_file').map((c) => c.args.rel), ['p.html', 'p.css']);
    await page.click('.modal-tabs button:has-text("Panel")');
    await page.waitForSelector('.code-editor[data-mode=html] .cm-content');
    assert.equal(await page.locator('.panel-no-script').count(), 0);
    await page.locator('.code-editor[data-mode=html] .cm-content').click();
    await page.keyboard.press('End');
    await page.keyboard.type('<SCRIPT>');
    await page.waitForSelector('.panel-no-script');
    await save(page);
    await page.waitForFunction(() => document.querySelector('.error-line')?.textContent === "that plugin's html is too large");
    const [{ spec }] = await saves(page);
    assert.equal(spec.panel.title, 'Sky');
    assert.match(spec.panel.html, /^<p>old<\/p><SCRIPT>/);
    assert.equal(spec.panel.css, '<p>old</p>');
    assert.equal(spec.panel.js, '');
    assert.deepEqual(await events(page), []);
    await page.close();
  });

  it('pulls only the items the world has changed since packaging', async () => {
    const stored = world('Cave', { triggers: [{ ...rain, pattern: 'heavy rain' }, { id: 'mine' }] });
    const page = await openEditor(found(), {}, stored);
    await page.click('.modal-tabs button:has-text("Triggers")');
    await page.waitForSelector('button:has-text("Pull 1 from my setup")');
    await page.click('button:has-text("Pull 1 from my setup")');
    assert.equal(await page.locator('button:has-text("Pull")').count(), 0);
    await save(page);
    await waitForEvent(page, 'onClose');
    assert.deepEqual((await saves(page))[0].spec.rules.triggers, [{ ...rain, pattern: 'heavy rain' }]);
    await page.close();
  });
});

describe('PluginPackager', () => {
  const code = { id: 'a1', name: 'Heal', enabled: true, action: { kind: 'code', source: 'Send("quaff")' } };
  const stored = world('Cave', {
    mud: 'caves',
    triggers: [rain, { id: 't2', name: '', enabled: true, action: { kind: 'gag' } }],
    aliases: [code],
    timers: [{ id: 'm1', name: 'Tick', code: false, command: 'look\nscore' }, { id: 'm2', name: 'Lua', code: true, command: 'Echo("x")' }],
    variables: [{ name: 'target', value: 'rat' }],
  });
  const openPackager = (bridge = {}, w = stored) =>
    mount(harness, 'PluginPackager', { profileName: 'Cave' }, { ...bridge, answers: { list_profiles: [w], ...bridge.answers } });
  const create = (page) => page.click('button:has-text("Create plugin")');
  // A row's switch, where a player clicks it: its track. Rows are drawn only near the viewport, and until the
  // browser has drawn one a click at its switch lands on the row, so the click waits for the switch to be shown.
  const pick = (page, key) => page.locator(`[data-pick=${key}] label.toggle`);

  it('packs the picks in the world\'s order with a capability preview of their code', async () => {
    const page = await openPackager({ answers: { derive_capabilities: ['send', 'echo'], pack_plugin: { name: 'Kit', version: '0a1b' } } });
    await page.waitForSelector('[data-section=triggers]');
    assert.deepEqual(await page.locator('[data-section=timers] .plugin-row').allTextContents(), ['Tick look', 'Lua runs code']);
    assert.equal(await page.locator('[data-section=panes] .hint').last().textContent(), 'Nothing of this kind on this world yet.');
    assert.equal(await page.locator('.plugin-packager > .hint').nth(1).textContent(),
      'Packaged from caves, so this plugin will only run on worlds playing that game.');
    await page.locator('[data-section=triggers] .heading-button').click();
    assert.equal(await page.locator('[data-section=triggers] h3 .hint').textContent(), '2 of 2');
    assert.equal(await page.locator('[data-section=triggers] .heading-button').textContent(), 'none');
    await pick(page, 'm2').check();
    await pick(page, 'a1').check();
    await pick(page, 'target').check();
    await page.waitForFunction(() => window.__calls.some((c) => c.name === 'derive_capabilities' && c.args.lua === '\nSend("quaff")\nEcho("x")'));
    assert.equal(await page.locator('.pack-summary p').first().textContent(), 'Carries 5 items · for caves');
    assert.equal(await page.locator('.pack-summary p').last().textContent(), 'Its code will be able to: can send commands, can write to your output');
    await page.getByLabel('Name', { exact: true }).fill('Kit');
    await create(page);
    await waitForEvent(page, 'onPacked');
    const { spec } = (await calls(page)).find((c) => c.name === 'pack_plugin').args;
    assert.deepEqual(spec, {
      name: 'Kit', author: '', description: '', version: '', lua: '', mud: 'caves', replace: false,
      rules: { triggers: stored.triggers, aliases: [code], timers: [stored.timers[1]], macros: [], variables: stored.variables, panes: [] },
    });
    assert.equal(await page.locator('.pack-done').textContent(), 'Kit 0a1b is packaged. Go back to Plugins and switch it on for this world.');
    await pick(page, 'm1').check();
    assert.equal(await page.locator('.pack-done').count(), 0);
    await page.close();
  });

  it('asks for a name and for something to carry, and packs a script alone on any world', async () => {
    const page = await openPackager({ answers: { derive_capabilities: [], pack_plugin: { name: 'S', version: '1' } } }, world('Cave'));
    await page.waitForSelector('[data-section=triggers]');
    assert.equal(await page.locator('.pack-summary p').first().textContent(), 'Carries 0 items · works on any world');
    assert.equal(await page.locator('.pack-summary p').last().textContent(), 'Its code will be able to: Asks for nothing');
    await create(page);
    assert.equal(await page.locator('.error-line').textContent(), 'Give the plugin a name.');
    await page.getByLabel('Name', { exact: true }).fill('S');
    await create(page);
    assert.equal(await page.locator('.error-line').textContent(), 'Tick something to put in it, or write a script.');
    await page.locator('.lua-editor .cm-content').click();
    await page.keyboard.type('Note("x")');
    await create(page);
    await waitForEvent(page, 'onPacked');
    assert.equal((await calls(page)).find((c) => c.name === 'pack_plugin').args.spec.lua, 'Note("x")');
    await page.close();
  });

  it('replaces an installed plugin only once the user confirms', async () => {
    const page = await openPackager({ answers: { 'plugin:dialog|message': 'Cancel', pack_plugin: { name: 'Kit', version: '2' } } });
    await page.waitForSelector('[data-section=triggers]');
    await pick(page, 't1').check();
    await page.getByLabel('Name', { exact: true }).fill(' Kit ');
    await page.click('button:has-text("Replace existing")');
    await waitForCall(page, 'plugin:dialog|message');
    assert.equal((await calls(page)).find((c) => c.name === 'plugin:dialog|message').args.message,
      'Replace the installed plugin called Kit? Its current contents are lost.');
    assert.ok(!(await callNames(page)).includes('pack_plugin'));
    await page.evaluate(() => { window.__answers['plugin:dialog|message'] = 'Ok'; });
    await page.click('button:has-text("Replace existing")');
    await waitForCall(page, 'pack_plugin');
    assert.equal((await calls(page)).find((c) => c.name === 'pack_plugin').args.spec.replace, true);
    await page.close();
  });
});
