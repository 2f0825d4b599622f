import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './page.mjs';
import { callNames, calls, mount, setBridge, settings, waitForCall, world } from './worlds_fixture.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.stop());

const field = (page, label) => page.getByLabel(label, { exact: true });
const tabNames = (page) => page.locator('.modal-tabs button').allTextContents();
const savedSettings = async (page) => (await calls(page)).filter((c) => c.name === 'save_settings').map((c) => c.args.settings);
const press = (page, text) => page.click(`.modal-actions button:has-text("${text}")`);

function open(props = {}, bridge = {}) {
  return mount(harness, 'SettingsDialog', { settings, profileName: null, sid: null, ...props }, bridge);
}

describe('SettingsDialog, global tabs', () => {
  it('shows the Profile group only with a connected world', async () => {
    for (const [props, tabs] of [
      [{}, ['General', 'Appearance']],
      [{ profileName: 'Cave', sid: 3 }, ['General', 'Appearance', 'Plugins', 'Input', 'Community plugins']],
    ]) {
      const page = await open(props, { answers: { list_profiles: [world('Cave')] } });
      assert.deepEqual(await tabNames(page), tabs);
      await page.close();
    }
  });

  it('puts the default in place of an emptied, zero or non-number field', async () => {
    const page = await open();
    // [field, typed, stored key, stored value]
    const cases = [
      ['Max stacked commands per line', '', 'stack_cap', 100],
      ['Max speedwalk steps', '0', 'speedwalk_cap', 300],
      ['Lines kept', '', 'scrollback_lines', 10000],
      ['Max stacked commands per line', '250', 'stack_cap', 250],
    ];
    for (const [label, typed, key, value] of cases) {
      await field(page, label).fill(typed);
      await press(page, 'Save');
      const last = (await savedSettings(page)).at(-1);
      assert.equal(last[key], value, `${label} ${JSON.stringify(typed)}`);
    }
    await page.click('.modal-tabs button:has-text("Appearance")');
    await field(page, 'Font size').fill('');
    await press(page, 'Save');
    assert.equal((await savedSettings(page)).at(-1).font_size, 14);
    await page.close();
  });

  it('hands the log level to the environment when it is not ours, and still saves the stored one', async () => {
    const page = await open({ settings: { ...settings, log_level: 'debug' } }, { answers: { log_level_is_ours: false } });
    await waitForCall(page, 'log_level_is_ours');
    await page.waitForSelector('.log-env');
    assert.ok(await field(page, 'Detail written to the log').isDisabled());
    assert.match(await page.locator('.log-env').textContent(), /BRASK_LOG/);
    await press(page, 'Save');
    assert.equal((await savedSettings(page)).at(-1).log_level, 'debug');
    await page.close();
  });

  it('lets the log-level section choose while it is in charge, also when the back end cannot say', async () => {
    for (const bridge of [{ answers: { log_level_is_ours: true } }, { failures: { log_level_is_ours: 'no' } }]) {
      const page = await open({}, bridge);
      await waitForCall(page, 'log_level_is_ours');
      const choice = field(page, 'Detail written to the log');
      assert.ok(await choice.isEnabled());
      assert.deepEqual(await choice.locator('option').allTextContents(), ['warn', 'info', 'debug']);
      assert.equal(
        await page.locator('.settings-section:has(select) .hint').last().textContent(),
        'Turn this up to reproduce something before filing a bug, so the report carries more. Applies at once.',
      );
      await choice.selectOption('debug');
      await press(page, 'Save');
      assert.equal((await savedSettings(page)).at(-1).log_level, 'debug');
      await page.close();
    }
    const page = await open({}, { answers: { log_level_is_ours: false } });
    await page.waitForSelector('.log-env');
    assert.equal(
      await page.locator('.log-env').textContent(),
      'Set by BRASK_LOG for this run, so this control is not in charge of it.',
    );
    await page.close();
  });

  it('offers the installed fonts, and "Current" first for a font list it does not offer', async () => {
    const page = await harness.open('worlds');
    // Only "Fira Code" and "Hack" change the test text's width here.
    await page.evaluate(() => {
      const real = CanvasRenderingContext2D.prototype.measureText;
      CanvasRenderingContext2D.prototype.measureText = function (text) {
        // The canvas writes a one-word family without quotes.
        const wide = /(Fira Code|Hack)/.test(this.font);
        return { ...real.call(this, text), width: wide ? 999 : 500 };
      };
    });
    await setBridge(page, {});
    await page.evaluate((settings) => window.__mount('SettingsDialog', { settings, profileName: null, sid: null }), {
      ...settings, font_family: 'Comic Mono, monospace',
    });
    await page.click('.modal-tabs button:has-text("Appearance")');
    const font = field(page, 'Font');
    assert.deepEqual(await font.locator('option').allTextContents(), ['Current', 'Default (monospace)', 'Fira Code', 'Hack']);
    assert.equal(await font.inputValue(), 'Comic Mono, monospace');
    await font.selectOption({ label: 'Hack' });
    await press(page, 'Save');
    assert.equal((await savedSettings(page)).at(-1).font_family, '"Hack", ui-monospace, monospace');
    await page.close();
  });

  it('keeps the stored settings when Reset all is followed by Cancel, and keeps the dialog and its copy when Save fails', async () => {
    const page = await open({}, { failures: { save_settings: 'could not write settings.json: Is a directory' } });
    await page.click('.modal-tabs button:has-text("Appearance")');
    await press(page, 'Reset all to defaults');
    await press(page, 'Cancel');
    assert.deepEqual(await callNames(page).then((n) => n.filter((x) => x === 'save_settings')), []);
    await page.close();

    const failing = await open({}, { failures: { save_settings: 'could not write settings.json: Is a directory' } });
    await field(failing, 'Max speedwalk steps').fill('777');
    await press(failing, 'Save');
    await failing.waitForSelector('[role=alert]');
    assert.equal(await failing.locator('[role=alert]').textContent(), 'could not write settings.json: Is a directory');
    assert.equal(await field(failing, 'Max speedwalk steps').inputValue(), '777');
    assert.ok(await failing.locator('.modal-actions button:has-text("Save")').isEnabled());
    await setBridge(failing, { failures: {} });
    await press(failing, 'Save');
    assert.equal((await savedSettings(failing)).at(-1).speedwalk_cap, 777);
    await failing.close();
  });
});

describe('SettingsDialog, Input tab', () => {
  const cave = world('Cave', { input: { stack_char: '#', speedwalk_prefix: '.' }, variables: [{ name: 'v', value: '1' }] });

  it('saves each change over the stored world and puts it into the session only once it is stored', async () => {
    const stored = { ...cave, variables: [{ name: 'v', value: '2' }] };
    const page = await open({ profileName: 'Cave', sid: 4 }, { answers: { list_profiles: [stored] } });
    await page.click('.modal-tabs button:has-text("Input")');
    const stacking = page.getByTitle(/^Split one typed line/);
    await stacking.uncheck();
    await waitForCall(page, 'set_input_config');
    await stacking.check();
    await waitForCall(page, 'set_input_config', 1);
    assert.equal(await field(page, 'Separator').inputValue(), ';', 'switched on again it is ";" whatever it was');
    const made = (await calls(page)).filter((c) => ['save_profile', 'set_input_config'].includes(c.name));
    assert.deepEqual(made.map((c) => c.name), ['save_profile', 'set_input_config', 'save_profile', 'set_input_config']);
    assert.deepEqual(made[2].stored ?? made[2].args.profile, { ...stored, input: { stack_char: ';', speedwalk_prefix: '.' } });
    assert.deepEqual(made[3].args, { sid: 4, cfg: { stack_char: ';', speedwalk_prefix: '.' } });
    await page.close();
  });

  it('shows a failed world save, shows the stored record again and leaves the session alone', async () => {
    const page = await open({ profileName: 'Cave', sid: 4 }, {
      answers: { list_profiles: [cave] },
      failures: { save_profile: 'could not write Cave.json: No space left on device' },
    });
    await page.click('.modal-tabs button:has-text("Input")');
    await page.getByTitle(/^A line like \.3n2e/).click();
    await page.waitForSelector('[role=alert]');
    assert.equal(await page.locator('[role=alert]').textContent(), 'could not write Cave.json: No space left on device');
    assert.ok(await page.getByTitle(/^A line like \.3n2e/).isChecked(), 'the stored prefix is shown again');
    assert.equal(await field(page, 'Prefix').inputValue(), '.');
    assert.ok(!(await callNames(page)).includes('set_input_config'));
    await page.close();
  });
});

describe('Settings in the shell', () => {
  it('takes the new settings only when they are stored', async () => {
    const answers = encodeURIComponent(JSON.stringify({ list_profiles: [], get_settings: settings }));
    const page = await harness.open(`app:${answers}`);
    await setBridge(page, { failures: { save_settings: 'could not write settings.json: Is a directory' } });
    await page.click('button:has-text("Settings")');
    await field(page, 'Language').selectOption({ label: 'Deutsch' });
    await press(page, 'Save');
    await page.waitForSelector('[role=alert]');
    assert.equal(await page.locator('.tab').first().textContent(), 'Home', 'the page keeps its settings');
    await setBridge(page, { failures: {} });
    await press(page, 'Save');
    await page.waitForSelector('.overlay', { state: 'detached' });
    assert.equal(await page.locator('.tab').first().textContent(), 'Start');
    await page.close();
  });
});
