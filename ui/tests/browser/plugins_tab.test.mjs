import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './page.mjs';
import { calls, callNames, mount, setBridge, settings, waitForCall, world } from './worlds_fixture.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.stop());

const plugin = (id, extra = {}) => ({
  id, name: id[0].toUpperCase() + id.slice(1), version: '1.0', author: 'Ann', description: '', bundled: false, targets: [],
  digest: `${id}-d`, capabilities: [], outputs: [], inputs: [], panel: null, lua: '', rules: {}, dir: `/p/${id}`, ...extra,
});
const approval = (p, seen = {}) => ({
  id: p.id, digest: p.digest, version: p.version,
  seen: { capabilities: p.capabilities, author: p.author, items: 0, scripts: false, ...seen },
});

const weather = plugin('weather', {
  capabilities: ['gmcp'], rules: { triggers: [{ id: 't1', name: 'Rain', enabled: true, action: { kind: 'send', command: 'look' } }] },
});
const chat = plugin('chat', { description: 'Chat tabs', lua: 'main.lua', capabilities: ['send', 'echo'] });
const pirate = plugin('pirate', { targets: ['seas', 'tides'] });
const diag = plugin('diag', { bundled: true, description: 'The client at work' });
const list = { plugins: [diag, weather, chat, pirate], broken: [{ dir: '/p/bad', why: 'plugin.json: missing "id"' }] };

const cave = world('Cave', {
  mud: 'caves',
  approved_plugins: [approval(weather), { ...approval(chat, { capabilities: [] }), digest: 'older', version: '0.9' }],
});

async function openTab(bridge = {}, stored = cave) {
  const page = await mount(harness, 'SettingsDialog', { settings, profileName: 'Cave', sid: 3 }, {
    ...bridge,
    answers: { list_profiles: [stored], list_plugins: list, session_plugins: [], ...bridge.answers },
  });
  await page.click('.modal-tabs button:has-text("Plugins")');
  await page.waitForSelector('[data-list=user]');
  return page;
}
const savedProfiles = async (page) => (await calls(page)).filter((c) => c.name === 'save_profile').map((c) => c.stored ?? c.args.profile);
const row = (page, id) => page.locator(`.plugin-row[data-plugin="${id}"]`);
// A row's switch, where a player clicks it: its track. Rows are drawn only near the viewport, and until the
// browser has drawn one a click at its switch lands on the row, so each click waits for the switch to be shown.
const toggle = (page, id) => row(page, id).locator('label.toggle').first();
const itemSwitch = (page, id) => page.locator(`[data-item=${id}] label.toggle`);

describe('Plugins tab', () => {
  it('in every language the hint ends with the panels\' arrangement, and Package and Connections stand apart', async () => {
    for (const [locale, tab, end] of [
      ['en', 'Plugins', 'however the panels are arranged.'],
      ['de', 'Plugins', 'wie auch immer die Panels angeordnet sind.'],
      ['es', 'Plugins', 'como sea que estén dispuestos los paneles.'],
      ['nl', 'Plug-ins', 'hoe de panelen ook staan.'],
    ]) {
      const page = await mount(harness, 'SettingsDialog', { settings, profileName: 'Cave', sid: 3, locale }, {
        answers: { list_profiles: [cave], list_plugins: list, session_plugins: [] },
      });
      await page.click(`.modal-tabs button:has-text("${tab}")`);
      await page.waitForSelector('[data-list=user]');
      const hint = await page.locator('.plugins-tab > .hint').first().textContent();
      assert.ok(hint.endsWith(end), `${locale}: ${hint}`);
      const [pack, wires] = await page.locator('.plugin-actions button').evaluateAll((bs) => bs.map((b) => b.getBoundingClientRect()));
      assert.ok(wires.left - pack.right >= 4, `${locale}: ${pack.right} → ${wires.left}`);
      await page.close();
    }
  });

  it('lists the built-in panels, the bundled plugins and the user\'s, with what each brings and what changed', async () => {
    const page = await openTab();
    assert.match(await page.locator('.plugins-tab > .hint').first().textContent(), /^The panels running on Cave\./);
    assert.deepEqual(await page.locator('[data-list=bundled] .plugin-row b').allTextContents(), ['Map', 'Vitals', 'Diag']);
    assert.equal(await row(page, 'diag').locator('.hint').last().textContent(), 'ships with Brask');
    assert.deepEqual(await page.locator('[data-list=user] .plugin-summary').allTextContents(), [
      'brings 1 item · sends commands as you, reads game data',
      'brings nothing · can send commands, can write to your output',
      'brings nothing',
    ]);
    assert.deepEqual(await page.locator('[data-list=user] .plugin-row .hint:not(.plugin-summary)').allTextContents(),
      ['No description.', 'Chat tabs', 'No description.']);
    assert.deepEqual(
      await page.locator('[data-list=user] .toggle').evaluateAll((ts) => ts.map((t) => [t.title, t.querySelector('input').checked])),
      [['Run this on this world', true], ['Run this on this world', false], ['This plugin was written for another game.', false]],
    );
    assert.deepEqual(await page.locator('.plugin-warning').allTextContents(), [
      'Weather starts when you reconnect this world.',
      'Chat has changed since you switched it on (now 1.0). It now asks to be able to: can send commands, can write to your output. It now runs a script, and did not before. It is not running. Switch it on again to accept it.',
      'Pirate was written for seas, tides, so it will not run on this world.',
    ]);
    assert.deepEqual(await page.locator('.plugin-broken .hint').allTextContents(),
      ['These could not be loaded', '/p/bad plugin.json: missing "id"']);
    assert.equal(await page.locator('.plugins-tab > .hint').last().textContent(),
      'Plugins live in Documents/Brask/Plugins. Add one there and it appears here.');
    assert.deepEqual((await calls(page)).find((c) => c.name === 'session_plugins').args, { sid: 3 });
    await page.close();
  });

  it('tells an approved copy under a bundled plugin\'s id that it never runs, and promises no start', async () => {
    const copy = plugin('diag', { name: 'My diag', digest: 'copy-d' });
    const page = await openTab(
      { answers: { list_plugins: { plugins: [diag, copy, weather], broken: [] } } },
      { ...cave, approved_plugins: [approval(copy), approval(weather)] },
    );
    assert.deepEqual(await page.locator('.plugin-warning').allTextContents(), [
      'My diag does not run, because a plugin that comes with Brask uses its id.',
      'Weather starts when you reconnect this world.',
    ]);
    await page.close();
  });

  it('switches bundled plugins over a fresh copy without refreshing the session', async () => {
    const page = await openTab();
    // Someone else saved the world meanwhile.
    await setBridge(page, { answers: { list_profiles: [{ ...cave, triggers: [{ id: 'fresh' }] }] } });
    await toggle(page, 'diag').uncheck();
    await waitForCall(page, 'save_profile');
    await toggle(page, 'map').uncheck();
    await waitForCall(page, 'save_profile', 1);
    const [first, second] = await savedProfiles(page);
    assert.deepEqual(first.disabled_plugins, ['diag']);
    assert.deepEqual(first.triggers, [{ id: 'fresh' }]);
    assert.deepEqual(second.disabled_plugins, ['diag', 'map']);
    assert.equal(await row(page, 'diag').locator('b').getAttribute('class'), 'dim');
    assert.ok(!(await callNames(page)).includes('refresh_plugins'));
    await page.close();
  });

  it('approves the plugin as it is now, once, and refreshes the session', async () => {
    const page = await openTab();
    await toggle(page, 'chat').check();
    await waitForCall(page, 'refresh_plugins');
    const [saved] = await savedProfiles(page);
    assert.deepEqual(saved.approved_plugins, [
      approval(weather),
      { id: 'chat', digest: 'chat-d', version: '1.0', seen: { capabilities: ['send', 'echo'], author: 'Ann', items: 0, scripts: true } },
    ]);
    assert.deepEqual((await calls(page)).find((c) => c.name === 'refresh_plugins').args, { sid: 3 });
    const names = await callNames(page);
    assert.ok(names.lastIndexOf('save_profile') < names.indexOf('refresh_plugins'));
    assert.equal(await page.locator('.plugin-warning').filter({ hasText: 'Chat has changed' }).count(), 0);
    await page.close();
  });

  it('shows a failed save and puts the switch back', async () => {
    const page = await openTab({ failures: { save_profile: 'The world file is read-only.' } });
    await toggle(page, 'weather').click();
    await page.waitForSelector('.error-line');
    assert.equal(await page.locator('.error-line').textContent(), 'The world file is read-only.');
    assert.equal(await toggle(page, 'weather').isChecked(), true);
    assert.ok(!(await callNames(page)).includes('refresh_plugins'));
    await page.close();
  });

  it('opens the wizards in the tab and comes back', async () => {
    const page = await openTab({ answers: { gmcp_state: [] } });
    await row(page, 'vitals').locator('button:has-text("Configure")').click();
    await page.waitForSelector('[data-wizard=vitals-wizard].embedded');
    assert.deepEqual((await calls(page)).find((c) => c.name === 'gmcp_state').args, { sid: 3 });
    await page.click('.back-button:has-text("← Plugins")');
    await page.waitForSelector('[data-list=user]');
    await page.close();
  });

  it('a set-up in the tab shows one Cancel and one Save, in the row of the dialog, and its Save stores it', async () => {
    const buttons = (page) => page.locator('[role=dialog] button').evaluateAll((els) => els.map((e) => e.textContent.trim()));
    const count = (list, text) => list.filter((b) => b === text).length;
    for (const which of ['map', 'vitals']) {
      const page = await openTab({ answers: { gmcp_state: [] } });
      await row(page, which).locator('button:has-text("Configure")').click();
      await page.waitForSelector(`[data-wizard=${which}-wizard].embedded`);
      const shown = await buttons(page);
      assert.deepEqual([count(shown, 'Cancel'), count(shown, 'Save'), count(shown, 'Reset all to defaults')], [1, 1, 0], `${which}: ${shown}`);
      assert.equal(await page.locator('.modal > .modal-actions button.primary').textContent(), 'Save');
      if (which === 'vitals') {
        await page.click('.modal > .modal-actions button:text-is("Save")');
        await waitForCall(page, 'save_profile');
        await page.waitForSelector('[data-list=user]');
        const saved = (await calls(page)).filter((c) => c.name === 'save_profile').at(-1);
        assert.ok((saved.stored ?? saved.args.profile).vitals.vitals.length > 0);
      } else {
        await page.click('.modal > .modal-actions button:text-is("Cancel")');
        await page.waitForSelector('[data-list=user]');
      }
      // Back in the list, the dialog's own buttons stand there again.
      const back = await buttons(page);
      assert.deepEqual([count(back, 'Cancel'), count(back, 'Save'), count(back, 'Reset all to defaults')], [1, 1, 1], `${which}: ${back}`);
      await page.close();
    }
  });
});

describe('PluginItems', () => {
  const items = plugin('weather', {
    rules: {
      triggers: [
        { id: 't1', name: 'Rain', enabled: true, action: { kind: 'send', command: 'look' } },
        { id: 't2', name: '', enabled: false, action: { kind: 'gag' } },
      ],
      timers: [{ id: 'm1', name: 'Tick', code: true, command: 'x()' }],
      variables: [{ name: 'target', value: 'rat' }],
    },
  });

  async function openItems(bridge = {}, stored = cave) {
    const page = await openTab({ ...bridge, answers: { list_plugins: { plugins: [items], broken: [] }, ...bridge.answers } }, stored);
    await row(page, 'weather').locator('button:has-text("Items")').click();
    await page.waitForSelector('.plugin-items');
    return page;
  }

  it('switches items over the world\'s override and refreshes the session', async () => {
    const page = await openItems({
      answers: { plugin_orphans: [{ plugin: 'weather', id: 'old', kind: 'edited' }, { plugin: 'weather', id: '', kind: 'uninstalled' }, { plugin: 'x', id: 'y', kind: 'switched' }] },
    });
    assert.deepEqual((await calls(page)).find((c) => c.name === 'plugin_orphans').args, { name: 'Cave' });
    await page.waitForSelector('.plugin-orphans');
    assert.deepEqual(await page.locator('.plugin-orphans .hint').allTextContents(),
      ['1 of your changes no longer matches anything this plugin has.', 'old you had changed this; it is gone from the plugin']);
    assert.deepEqual(await page.locator('.plugin-items .plugin-row').evaluateAll((rs) => rs.map((r) => r.textContent)),
      ['Rain Send: look', '(no name) Gag', 'Tick runs code']);
    // The item the plugin ships switched off: switched on, then back.
    await itemSwitch(page, 't2').check();
    await waitForCall(page, 'refresh_plugins');
    await itemSwitch(page, 't2').uncheck();
    await waitForCall(page, 'refresh_plugins', 1);
    const [on, off] = await savedProfiles(page);
    assert.deepEqual(on.plugin_overrides, [{ plugin: 'weather', disabled: [], enabled: ['t2'], edited: { triggers: [], aliases: [], timers: [], macros: [], variables: [], panes: [] } }]);
    assert.deepEqual(off.plugin_overrides, []);
    // Every kind opens its own list editor over the plugin's items.
    await page.locator('[data-kind=timers] .heading-button').click();
    await page.waitForFunction(() => [...document.querySelectorAll('.modal-title')].some((e) => e.textContent.startsWith('Timers')));
    assert.ok((await page.locator('.modal').last().textContent()).includes('Tick'));
    await page.close();
  });

  it('shows a failed save and takes the switch back', async () => {
    const page = await openItems({ failures: { save_profile: 'No room on the disk.' } });
    await itemSwitch(page, 't1').click();
    await page.waitForSelector('.plugin-items .error-line');
    assert.equal(await page.locator('.plugin-items .error-line').textContent(), 'No room on the disk.');
    assert.equal(await itemSwitch(page, 't1').isChecked(), true);
    await page.close();
  });
});

describe('WireEditor', () => {
  const talker = plugin('talker', { outputs: [{ id: 'said', label: 'Something said' }], inputs: [] });
  const listener = plugin('listener', { outputs: [], inputs: [{ id: 'hear', label: '' }] });
  const stored = world('Cave', {
    approved_plugins: [approval(talker), approval(listener)],
    wires: [{ id: 'w0', from: 'gone', output: 'x', to: { kind: 'command', command: 'wave' } }],
  });

  it('joins outputs to inputs or commands, refuses half a wire, and marks wires with an end gone', async () => {
    const page = await openTab({ answers: { list_plugins: { plugins: [talker, listener], broken: [] } } }, stored);
    await page.click('button:has-text("Connections")');
    await page.waitForSelector('.wire-editor');
    assert.equal(await page.locator('[data-wire=w0]').textContent(), 'gone · x → send “wave” one end of this is gone✕');
    await page.click('button:has-text("Connect")');
    assert.equal(await page.locator('.wire-editor .error-line').textContent(), 'Choose what starts this, or name what your script announces.');
    await page.getByLabel('When this happens').selectOption({ label: 'Talker · Something said' });
    await page.getByLabel('Do this').selectOption({ label: 'Send a command to the game' });
    await page.getByLabel('Command', { exact: true }).fill('   ');
    await page.click('button:has-text("Connect")');
    assert.equal(await page.locator('.wire-editor .error-line').textContent(), 'Choose what it should do, or type a command.');
    await page.getByLabel('Do this').selectOption({ label: 'Listener · hear' });
    await page.click('button:has-text("Connect")');
    await waitForCall(page, 'refresh_plugins');
    await page.getByLabel('When this happens').selectOption({ label: 'Something my own script announces' });
    await page.getByLabel('The name your script emits').fill('  dinner  ');
    await page.getByLabel('Do this').selectOption({ label: 'Send a command to the game' });
    await page.getByLabel('Command', { exact: true }).fill(' say hi ');
    await page.click('button:has-text("Connect")');
    await waitForCall(page, 'refresh_plugins', 1);
    const wires = (await savedProfiles(page)).at(-1).wires;
    assert.deepEqual(wires.map(({ id, ...w }) => w), [
      { from: 'gone', output: 'x', to: { kind: 'command', command: 'wave' } },
      { from: 'talker', output: 'said', to: { kind: 'input', plugin: 'listener', input: 'hear' } },
      { from: '', output: 'dinner', to: { kind: 'command', command: 'say hi' } },
    ]);
    assert.match(wires[1].id, /^w[0-9a-z]+$/);
    assert.equal(await page.getByLabel('The name your script emits').inputValue(), '');
    await page.locator('[data-wire=w0] button').click();
    await waitForCall(page, 'save_profile', 2);
    assert.equal((await savedProfiles(page)).at(-1).wires.length, 2);
    await page.close();
  });
});
