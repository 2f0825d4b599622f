// Where a refused save is told: inside the visible part of the dialog, as the description of the control it
// names, with the focus on that control; a busy Save keeps the focus; the page behind a dialog stays out of
// reach of Tab, even when the focus has fallen on the page body.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './page.mjs';
import { release, setBridge, settings, world } from './worlds_fixture.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.stop());

const screen = { width: 1280, height: 800 };

// What a player finds after a refusal: the refusal's text, whether every box that clips it shows it whole,
// the focused control (its label or name) and whether that control is described by the refusal.
function seen(page) {
  return page.evaluate(() => {
    const error = document.querySelector('[role=dialog] .error-line');
    if (!error) return null;
    const box = error.getBoundingClientRect();
    let whole = box.height > 0 && box.top >= 0 && box.bottom <= innerHeight;
    for (let el = error.parentElement; el; el = el.parentElement) {
      const style = getComputedStyle(el);
      if (style.overflowY === 'visible' && style.overflowX === 'visible') continue;
      const clip = el.getBoundingClientRect();
      whole &&= box.top >= clip.top - 0.5 && box.bottom <= clip.bottom + 0.5;
    }
    const focus = document.activeElement;
    const label = focus?.id ? document.querySelector(`label[for="${CSS.escape(focus.id)}"]`)?.textContent : null;
    // Described by the refusal's text inside the alert, never by the alert itself: WebKitGTK gives a
    // description that points at an alert no text.
    const ties = (focus?.getAttribute('aria-describedby') ?? '').split(' ').map((id) => document.getElementById(id));
    const tie = ties.find((el) => el && error.contains(el));
    const described = Boolean(tie) && tie !== error && tie.textContent === error.textContent;
    return {
      text: error.textContent,
      whole,
      focus: label ?? focus?.getAttribute('aria-label') ?? focus?.textContent?.trim() ?? null,
      described,
      inDialog: Boolean(focus?.closest('[role=dialog]')),
    };
  });
}

async function untilRefused(page, text) {
  await page.waitForFunction((t) => document.querySelector('[role=dialog] .error-line')?.textContent === t, text);
  return seen(page);
}

describe('world editor refusals', () => {
  const encodings = ['UTF-8', 'windows-1252'];
  const bridge = (extra) => ({
    answers: { list_encodings: encodings, get_settings: settings, list_profiles: [world('tba')], credential_status: true, ...extra.answers },
    failures: extra.failures ?? {},
  });
  const editTba = async (extra = {}) => {
    const page = await harness.open('worlds', screen);
    await setBridge(page, bridge(extra));
    await page.evaluate((initial) => window.__mount('WorldEditor', { initial, existing: true, sid: null }), world('tba', { port: 4000 }));
    await page.getByLabel('Name', { exact: true }).waitFor();
    return page;
  };
  // Save reached from the keyboard, as a player without a mouse does.
  const saveByKey = async (page) => {
    await page.locator('.modal-actions button.primary').focus();
    await page.keyboard.press('Enter');
  };

  const cases = [
    { what: 'a blank name', fill: { Name: '  ' }, text: 'Give the world a name.', focus: 'Name' },
    { what: 'a blank host', fill: { Host: '' }, text: 'Give the world a host.', focus: 'Host' },
    { what: 'port 0', fill: { Port: '0' }, text: 'Port must be 1 to 65535.', focus: 'Port' },
    { what: 'half a login', fill: { 'Login name': 'hero' }, text: 'A login is saved for this world: type both the login name and the password to replace it, or leave both blank to keep it.', focus: 'Password' },
    { what: 'a taken name', fill: { Name: 'Moor' }, answers: { list_profiles: [world('tba'), world('Moor')] }, text: 'You already have a world called "Moor". Give this one another name.', focus: 'Name' },
    {
      what: 'a rename while its tab is open',
      fill: { Name: 'Midgaard' },
      failures: { rename_profile: 'Close the tab for tba first. Its session would go on under the old name, and what it saves would be lost.' },
      text: 'Close the tab for tba first. Its session would go on under the old name, and what it saves would be lost.',
      focus: 'Save',
    },
    { what: 'a failed save', fill: { Host: 'other.example' }, failures: { save_profile: 'The world file is read-only.' }, text: 'The world file is read-only.', focus: 'Save' },
  ];
  for (const c of cases) {
    it(`shows the refusal of ${c.what} in sight at 1280×800, on what it names`, async () => {
      const page = await editTba({ answers: c.answers, failures: c.failures });
      for (const [label, value] of Object.entries(c.fill)) await page.getByLabel(label, { exact: true }).fill(value);
      // The dialog scrolled to the top, as it opens: the end of its long form is out of sight.
      await page.locator('.modal-body').evaluate((el) => (el.scrollTop = 0));
      await saveByKey(page);
      const found = await untilRefused(page, c.text);
      assert.deepEqual(found, { text: c.text, whole: true, focus: c.focus, described: true, inDialog: true }, c.what);
      await page.close();
    });
  }

  it('a second refused try takes the focus back to what the refusal names', async () => {
    const page = await editTba();
    await page.getByLabel('Port', { exact: true }).fill('65536');
    await saveByKey(page);
    await untilRefused(page, 'Port must be 1 to 65535.');
    await page.locator('.modal-actions button.primary').focus();
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.activeElement?.getAttribute('data-field') === 'port');
    assert.equal((await seen(page)).described, true);
    // Mended and saved, nothing is left described by a refusal that is gone.
    await page.getByLabel('Port', { exact: true }).fill('4001');
    await saveByKey(page);
    await page.waitForFunction(() => window.__events.some((e) => e.name === 'onSaved'));
    await page.close();
  });
});

describe('rule, timer and macro form refusals', () => {
  const rule = (id, name, extra = {}) => ({
    id, name, group: '', pattern: `^${name}`, enabled: true, case_sensitive: false, match_type: 'regex', priority: 100, stop: false,
    delay_min: 0, delay_max: 0, multiline: false, prompt_only: false, action: { kind: 'gag' }, ...extra,
  });
  const timer = { id: 'x1', name: 'Tick', group: '', enabled: true, mode: 'every', at: '', interval_secs: 60, max_secs: 60, vary: false, one_shot: false, delete_after: false, code: false, command: 'save' };
  const macro = { id: 'm1', name: 'North', group: '', enabled: true, key: 'F1', priority: 100, stop: false, action: { kind: 'send', command: 'north' } };
  const fixture = { name: 'W', host: 'mud.test', port: 4000, triggers: [rule('t1', 'Thirsty')], timers: [timer], macros: [macro] };

  async function openForm(view, row) {
    const page = await harness.open('rules', screen);
    await page.evaluate(([p, o]) => window.__mountRules(p, o), [{ sid: 7, profileName: 'W', kind: 'triggers' }, { worlds: [fixture], view }]);
    await page.locator(`.rule-row[data-id="${row}"] .rule-edit`).click();
    await page.locator('.modal-actions button:text-is("Save")').waitFor();
    return page;
  }
  const saves = (page) => page.evaluate(() => window.__calls.filter((c) => c.name === 'save_profile').length);

  for (const [view, row] of [['rules', 't1'], ['macros', 'm1']]) {
    it(`${view}: a run order of 1.5, saved from the keyboard, is refused in the player's words on the run order`, async () => {
      const page = await openForm(view, row);
      await page.getByLabel('Run order').fill('1.5');
      await page.keyboard.press('Tab');
      await page.locator('.modal-actions button:text-is("Save")').focus();
      await page.keyboard.press('Enter');
      const found = await untilRefused(page, 'Run order must be a whole number.');
      assert.deepEqual(found, { text: 'Run order must be a whole number.', whole: true, focus: 'Run order', described: true, inDialog: true });
      assert.equal(await page.getByLabel('Run order').getAttribute('aria-invalid'), 'true');
      // The field's accessible object is renewed for a reader, and the field keeps no role of it.
      assert.equal(await page.getByLabel('Run order').getAttribute('role'), null);
      assert.equal(await saves(page), 0, 'nothing was sent');
      // Mending the number drops the refusal and its tie, and the save goes through.
      await page.getByLabel('Run order').fill('2');
      assert.equal(await page.locator('[role=dialog] .error-line').count(), 0);
      assert.equal(await page.getByLabel('Run order').getAttribute('aria-describedby'), null);
      await page.locator('.modal-actions button:text-is("Save")').click();
      await page.waitForSelector('.rule-list');
      await page.close();
    });
  }

  for (const [view, row] of [['rules', 't1'], ['timers', 'x1'], ['macros', 'm1']]) {
    it(`${view}: Save keeps the focus while it waits, and a refusal from the world is read with it`, async () => {
      const page = await openForm(view, row);
      await page.evaluate(() => {
        window.__held.save_profile = [];
        window.__errors.save_profile = 'No room on the disk.';
      });
      const save = page.locator('.modal-actions button:text-is("Save")');
      await save.focus();
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => window.__held.save_profile?.length === 1);
      // Busy, and still the focus: a disabled button would have dropped it on the page body.
      assert.equal(await save.getAttribute('aria-disabled'), 'true');
      assert.equal(await save.evaluate((el) => el === document.activeElement), true);
      // A second press while busy starts nothing.
      await page.keyboard.press('Enter');
      await release(page, 'save_profile');
      const found = await untilRefused(page, 'No room on the disk.');
      assert.deepEqual(found, { text: 'No room on the disk.', whole: true, focus: 'Save', described: true, inDialog: true });
      assert.equal(await save.getAttribute('aria-disabled'), null);
      assert.equal(await saves(page), 1);
      await page.close();
    });
  }

  it("the world's refusal of a fractional number is put in the player's words, on the run order", async () => {
    const page = await openForm('rules', 't1');
    await page.evaluate(() => {
      window.__errors.save_profile = 'invalid args `profile` for command `save_profile`: invalid type: floating point `1.5`, expected i32';
    });
    await page.locator('.modal-actions button:text-is("Save")').click();
    const found = await untilRefused(page, 'Run order must be a whole number.');
    assert.equal(found.focus, 'Run order');
    assert.equal(found.described, true);
    await page.close();
  });
});

describe('modal dialogs hold the page behind them', () => {
  it('with the focus fallen on the page body, Tab and Shift+Tab go into the dialog, never to the page behind', async () => {
    const page = await harness.open('modal');
    await page.locator('#open-login').click();
    await page.waitForFunction(() => document.activeElement?.id === 'password');
    const behind = ['open-login', 'open-busy', 'close'];
    for (const key of ['Tab', 'Shift+Tab']) {
      await page.evaluate(() => document.activeElement?.blur());
      assert.equal(await page.evaluate(() => document.activeElement === document.body), true);
      await page.keyboard.press(key);
      assert.equal(await page.evaluate(() => Boolean(document.activeElement?.closest('[role=dialog]'))), true, key);
      for (let i = 0; i < 5; i++) {
        await page.keyboard.press(key);
        const at = await page.evaluate(() => ({ id: document.activeElement?.id, inside: Boolean(document.activeElement?.closest('[role=dialog]')) }));
        assert.ok(at.inside && !behind.includes(at.id), `${key} ${i}: ${JSON.stringify(at)}`);
      }
    }
    // The page behind is out of the accessibility tree and the focus order until the dialog closes.
    assert.equal(await page.locator('#close').evaluate((el) => Boolean(el.closest('[inert]'))), true);
    await page.evaluate(() => document.getElementById('close').focus());
    assert.notEqual(await page.evaluate(() => document.activeElement?.id), 'close');
    await page.locator('#done').click();
    await page.waitForSelector('[role=dialog]', { state: 'detached' });
    assert.equal(await page.locator('[inert]').count(), 0, 'closing gives the page back');
    await page.close();
  });
});
