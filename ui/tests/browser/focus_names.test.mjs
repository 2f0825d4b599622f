// Where the focus lands after a control goes away, and what each control says it acts on: a rule deleted by
// keyboard, the rule list's row controls in every language, the Lua editor's name, the MUD List's count, a
// tab renamed by keyboard, counts written into sentences and Sync's hints.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './page.mjs';
import { mount, world } from './worlds_fixture.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.stop());

const rule = (id, name, group, extra = {}) => ({
  id, name, group, pattern: `^${name}`, enabled: true, case_sensitive: false, match_type: 'regex', priority: 100, stop: false,
  delay_min: 0, delay_max: 0, multiline: false, prompt_only: false, action: { kind: 'gag' }, ...extra,
});
const timer = (id, name) => ({ id, name, group: '', enabled: true, mode: 'every', at: '', interval_secs: 60, max_secs: 60, vary: false, one_shot: false, delete_after: false, code: true, command: '' });
const macro = (id, name) => ({ id, name, group: '', enabled: true, key: 'F1', priority: 100, stop: false, action: { kind: 'code', source: '' } });
// Shown in this order: the groups Alpha, Combat, then Ungrouped.
const fixture = () => ({
  name: 'W', host: 'mud.test', port: 4000,
  triggers: [rule('t1', 'Flee', 'Combat'), rule('t2', 'Thirsty', ''), rule('t3', 'Shout', 'Alpha'), rule('t4', 'Lua', '', { action: { kind: 'code', source: '' } })],
  timers: [timer('x1', 'Tick')],
  macros: [macro('m1', 'North')],
});

async function openList({ view = 'rules', locale, worlds = [fixture()] } = {}) {
  const page = await harness.open('rules');
  await page.evaluate(([p, o]) => window.__mountRules(p, o), [{ sid: 7, profileName: 'W', kind: 'triggers' }, { worlds, view, locale }]);
  await page.waitForSelector('.rule-row');
  return page;
}
const focused = (page) => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.className ?? null);

describe('deleting a rule by keyboard', () => {
  it("hands the focus to the next row's delete button, else the previous one's, else the search field", async () => {
    const worlds = [{ ...fixture(), triggers: fixture().triggers.slice(0, 3) }];
    const page = await openList({ worlds });
    const steps = [
      ['Flee', 'Delete Thirsty'],
      ['Thirsty', 'Delete Shout'],
      ['Shout', 'rule-search'],
    ];
    for (const [gone, next] of steps) {
      await page.getByRole('button', { name: `Delete ${gone}`, exact: true }).focus();
      await page.keyboard.press('Enter');
      await page.getByRole('button', { name: `Delete ${gone}`, exact: true }).waitFor({ state: 'detached' });
      await page.waitForFunction((want) => (document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.className) === want, next);
      assert.equal(await focused(page), next, `after deleting ${gone}`);
    }
    await page.waitForFunction(() => window.__answers.list_profiles[0].triggers.length === 0);
    // The next key still belongs to the list: typing searches it.
    await page.keyboard.type('x');
    assert.equal(await page.locator('.rule-search').inputValue(), 'x');
    await page.close();
  });
});

describe('rule list rows', () => {
  const names = {
    en: ['Enabled: Flee', 'Edit Flee', 'Delete Flee', 'Enabled', 'Edit', 'Delete'],
    de: ['Aktiviert: Flee', 'Flee bearbeiten', 'Flee löschen', 'Aktiviert', 'Bearbeiten', 'Löschen'],
    es: ['Activado: Flee', 'Editar Flee', 'Eliminar Flee', 'Activado', 'Editar', 'Eliminar'],
    nl: ['Ingeschakeld: Flee', 'Flee bewerken', 'Flee verwijderen', 'Ingeschakeld', 'Bewerken', 'Verwijderen'],
  };
  for (const [locale, [toggle, edit, remove, toggleTip, editText, removeTip]] of Object.entries(names)) {
    it(`${locale}: each row's switch, Edit and Delete name the rule, and keep their text and tooltips`, async () => {
      const page = await openList({ locale });
      const row = page.locator('.rule-row[data-id="t1"]');
      assert.equal(await row.getByRole('checkbox', { name: toggle, exact: true }).count(), 1, toggle);
      assert.equal(await row.getByRole('button', { name: edit, exact: true }).textContent(), editText);
      const del = row.getByRole('button', { name: remove, exact: true });
      assert.equal(await del.textContent(), '✕');
      assert.equal(await del.getAttribute('title'), removeTip);
      assert.equal(await row.locator('.toggle').getAttribute('title'), toggleTip);
      // No two rows read alike.
      const labels = await page.$$eval('.rule-row button, .rule-row input', (els) => els.map((e) => e.getAttribute('aria-label')));
      assert.equal(new Set(labels).size, labels.length, JSON.stringify(labels));
      await page.close();
    });
  }

  for (const [view, id, name] of [['timers', 'x1', 'Tick'], ['macros', 'm1', 'North']]) {
    it(`${view}: the same list names its rows`, async () => {
      const page = await openList({ view });
      const row = page.locator(`.rule-row[data-id="${id}"]`);
      for (const [role, label] of [['checkbox', `Enabled: ${name}`], ['button', `Edit ${name}`], ['button', `Delete ${name}`]]) {
        assert.equal(await row.getByRole(role, { name: label, exact: true }).count(), 1, label);
      }
      await page.close();
    });
  }
});

describe('the Lua editor', () => {
  for (const [view, id, label] of [
    ['rules', 't4', 'Lua — runs on match'],
    ['timers', 'x1', 'Lua — runs each tick'],
    ['macros', 'm1', 'Lua — runs when the key is pressed'],
  ]) {
    it(`${view}: is named by the label over it`, async () => {
      const page = await openList({ view });
      await page.locator(`.rule-row[data-id="${id}"] .rule-edit`).click();
      const editor = page.getByRole('textbox', { name: label, exact: true });
      await editor.waitFor();
      assert.equal(await editor.evaluate((el) => el.classList.contains('cm-content')), true);
      await page.close();
    });
  }
});

describe('counts', () => {
  const game = (i) => ({ id: `g${i}`, name: `Game ${i}`, host: `mud${i}.example`, port: 4000 + i, website: '', status: 'connected', tmc: '' });
  it("the MUD List's count is a polite status that follows the search, in the number's plural form", async () => {
    const catalog = Array.from({ length: 38 }, (_, i) => game(i));
    const page = await mount(harness, 'Home', { profiles: [] }, { answers: { catalog } });
    await page.click('button[role=tab]:has-text("MUD List")');
    const status = page.getByRole('status');
    await status.filter({ hasText: '38 games' }).waitFor();
    assert.equal(await status.evaluate((el) => el.getAttribute('role')), 'status');
    await page.fill('.game-search', 'Game 1');
    assert.equal(await status.textContent(), '11 games');
    await page.fill('.game-search', 'mud37.');
    assert.equal(await status.textContent(), '1 game');
    await page.close();
  });

  for (const [locale, preview, text, warn] of [
    ['en', { triggers: 1, aliases: 1, timers: 0, disarmed: 1 }, '1 trigger, 1 alias, 0 timers.', /^1 of those runs scripts/],
    ['en', { triggers: 3, aliases: 2, timers: 1, disarmed: 2 }, '3 triggers, 2 aliases, 1 timer.', /^2 of those run scripts/],
    ['de', { triggers: 3, aliases: 1, timers: 2, disarmed: 1 }, '3 Trigger, 1 Alias, 2 Timer.', /^1 davon führt/],
    ['es', { triggers: 1, aliases: 2, timers: 1, disarmed: 0 }, '1 trigger, 2 alias, 1 temporizador.', null],
    ['nl', { triggers: 2, aliases: 3, timers: 1, disarmed: 0 }, '2 triggers, 3 aliassen, 1 timer.', null],
  ]) {
    it(`${locale}: the import preview counts ${JSON.stringify(preview)} in their plural forms`, async () => {
      const answers = { 'plugin:dialog|open': '/tmp/cave.json', import_profile: { name: 'Cave', host: 'cave.example', port: 23, taken: false, ...preview } };
      const page = await mount(harness, 'ImportDialog', { locale }, { answers });
      await page.locator('.modal-actions button.primary').click();
      await page.getByText(text, { exact: true }).waitFor();
      if (warn) assert.match(await page.locator('.hint.warn').textContent(), warn);
      else assert.equal(await page.locator('.hint.warn').count(), 0);
      await page.close();
    });
  }
});

describe('Sync', () => {
  it("sets each part's hint apart from its label, as the other dialogs do", async () => {
    const source = world('Main', { link: 'x' });
    const page = await mount(harness, 'SyncDialog', { target: world('Alt', { link: 'x' }), family: [source], busyWorlds: [] });
    const rows = await page.$$eval('.modal .switch-row', (els) =>
      els.map((e) => [e.querySelector('.switch-label')?.textContent, e.querySelector('.hint')?.textContent]),
    );
    assert.deepEqual(rows[0], ['Triggers, aliases, timers', 'the whole automation set']);
    assert.equal(rows.length, 5);
    assert.ok(rows.every(([label, hint]) => label && hint && !label.includes(hint)), JSON.stringify(rows));
    await page.close();
  });
});

describe('renaming a tab', () => {
  const settings = {
    language: 'en', theme: 'dark', keep_command: false, no_auto_dock: false, font_family: 'monospace',
    font_size: 14, scrollback_lines: 10000, stack_cap: 100, speedwalk_cap: 300,
    palette: { ansi: [], fg: '#dddddd', bg: '#111111' }, bold_is_bright: true, log_level: 'info',
  };
  it("Enter and Escape give the focus back to that tab's command line", async () => {
    const answers = encodeURIComponent(JSON.stringify({ list_profiles: [{ name: 'Riverbend', theme: null, link: '' }], get_settings: settings }));
    const page = await harness.open(`app:${answers}`);
    await page.click('.world-row:has(.world-name:text-is("Riverbend")) button.primary');
    const line = page.locator('.session-view:not([hidden]) .command-line');
    await line.waitFor();
    for (const [key, label] of [['Enter', 'Scout'], ['Escape', 'Scout']]) {
      await page.locator('.tab.session').first().dblclick();
      await page.fill('.tab-rename', key === 'Enter' ? 'Scout' : 'Dropped');
      await page.press('.tab-rename', key);
      await page.locator('.tab-rename').waitFor({ state: 'detached' });
      await page.waitForFunction(() => document.activeElement?.classList.contains('command-line'));
      assert.equal(await line.evaluate((el) => el === document.activeElement), true, key);
      assert.equal(await page.locator('.tab.session .tab-label').textContent(), label, key);
    }
    await page.close();
  });
});
