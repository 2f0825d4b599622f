// The timer and macro editors, key capture with real key presses, the Lua editor, and the variables and panes
// dialogs, over a fixture world kept by the bridge stand-in.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startHarness } from './page.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.stop());

const fixture = (extra = {}) => ({ name: 'W', host: 'mud.test', port: 4000, ...extra });

async function open(view, { worlds = [fixture()], locale, props = {}, answers = {}, held = [], ready = '.modal' } = {}) {
  const page = await harness.open('rules');
  await page.evaluate(([a, h]) => {
    Object.assign(window.__answers, a);
    for (const name of h) window.__held[name] = [];
  }, [answers, held]);
  await page.evaluate(([v, p, o]) => window.__mountRules(p, { ...o, view: v }), [view, props, { worlds, locale }]);
  await page.waitForSelector(ready);
  return page;
}
const calls = (page, name) => page.evaluate((n) => window.__calls.filter((c) => c.name === n).map((c) => c.args), name);
const names = async (page) => (await page.evaluate(() => window.__calls.map((c) => c.name))).filter((n) => n !== 'log_ui');
const stored = (page) => page.evaluate(() => window.__answers.list_profiles[0]);
const save = (page) => page.click('.modal-actions button.primary');
const waitCall = (page, name, n = 1) => page.waitForFunction(([c, k]) => window.__calls.filter((x) => x.name === c).length >= k, [name, n]);

describe('timer editor', () => {
  it('a new timer saved unchanged keeps the defaults, installs the list, and reads every 5s → (nothing)', async () => {
    const page = await open('timers', { ready: '.rule-add' });
    assert.equal(await page.textContent('.modal-title'), 'Timers — W');
    await page.click('.rule-add');
    assert.equal(await page.textContent('.timer-hint'), 'Repeats for as long as you stay connected.');
    await save(page);
    await page.waitForSelector('.rule-row');
    assert.equal(await page.textContent('.rule-detail'), 'every 5s → (nothing)');
    const [install] = await calls(page, 'set_timers');
    const { id, ...rest } = install.timers[0];
    assert.match(id, /^tm[0-9a-z]+$/);
    assert.deepEqual(rest, {
      name: 'New timer', group: '', enabled: true, interval_secs: 5, command: '', code: false, mode: 'every', at: '',
      one_shot: false, delete_after: false, vary: false, max_secs: 0,
    });
    assert.deepEqual((await stored(page)).timers, install.timers);
    await page.close();
  });

  it('a time of day gates Save and is stored trimmed; a zero interval is raised to 0.2 s while typing', async () => {
    const page = await open('timers', { ready: '.rule-add' });
    await page.click('.rule-add');
    for (const input of ['Hours', 'Minutes', 'Seconds']) await page.getByLabel(input).fill('0');
    assert.equal(await page.getByLabel('Seconds').inputValue(), '0.2');
    await page.getByLabel('Fires').selectOption('at');
    const saveButton = page.locator('.modal-actions button.primary');
    for (const [text, good] of [['7:30', true], ['24:00', false], ['07:30:15', true], ['7:3', false], ['07.30', false], ['23:59', true]]) {
      await page.getByLabel('Time of day').fill(text);
      assert.equal(await saveButton.isEnabled(), good, text);
      assert.equal((await page.textContent('.timer-hint')).startsWith('Give the time as HH:MM'), !good, text);
    }
    await page.getByLabel('Time of day').fill('  07:30 ');
    await page.locator('.switch-row', { hasText: 'Once only' }).locator('.toggle').click();
    assert.equal(await page.getByLabel('Once only').isChecked(), true);
    assert.equal(await page.textContent('.timer-hint'), 'Fires the next time that clock time comes round, then switches itself off.');
    await save(page);
    await page.waitForSelector('.rule-row');
    assert.equal(await page.textContent('.rule-detail'), 'at 07:30, once → (nothing)');
    assert.equal((await stored(page)).timers[0].at, '07:30');
    await page.close();
  });

  it('a timer running code edits its command in the Lua editor, and a deleted world keeps the form and installs nothing', async () => {
    const page = await open('timers', { ready: '.rule-add' });
    await page.click('.rule-add');
    await page.getByLabel('Action').selectOption('code');
    await page.waitForSelector('.lua-editor .cm-content');
    assert.match(await page.textContent('.modal-body'), /Runs on the connection's interpreter\. Use Send, Echo, Note, Log are there for talking/);
    await page.click('.lua-editor .cm-content');
    await page.keyboard.type('Echo("tick")');
    await page.evaluate(() => (window.__answers.list_profiles = []));
    await save(page);
    await page.waitForSelector('.modal .error-line');
    assert.equal(await page.textContent('.modal .error-line'), 'That world no longer exists.');
    assert.equal(await page.locator('.lua-editor').count(), 1);
    assert.deepEqual((await names(page)).filter((n) => n !== 'list_profiles' && n !== 'get_profile' && n !== 'save_profile'), []);
    await page.close();
  });
});

describe('key capture', () => {
  const keyButton = (page) => page.locator('.key-button');
  const pressed = (page) => page.evaluate(() => window.__keys.splice(0));

  it('ignores modifiers alone and a bare Enter, takes a chord once, and lets nothing else see it', async () => {
    const page = await open('macros', { ready: '.rule-add' });
    await page.click('.rule-add');
    const saveButton = page.locator('.modal-actions button.primary');
    assert.equal(await keyButton(page).textContent(), 'Not bound');
    assert.equal(await saveButton.isEnabled(), false);
    await keyButton(page).click();
    assert.equal(await keyButton(page).textContent(), 'Press a key… (Esc to cancel)');
    await pressed(page);
    await page.keyboard.press('Shift');
    await page.keyboard.press('Enter');
    assert.equal(await keyButton(page).textContent(), 'Press a key… (Esc to cancel)');
    await page.keyboard.press('Control+F');
    assert.equal(await keyButton(page).textContent(), 'Ctrl + F');
    // The page's own listeners saw the ignored presses' release, never the captured chord.
    const seen = await pressed(page);
    assert.ok(!seen.includes('down KeyF') && !seen.includes('up KeyF'), seen.join());
    assert.equal(await saveButton.isEnabled(), true);

    await keyButton(page).click();
    await page.keyboard.press('Control+Escape');
    assert.equal(await keyButton(page).textContent(), 'Ctrl + F');
    assert.equal(await page.locator('.modal').count(), 1);

    // Space on the focused button binds once: its release does not click the button into capturing again.
    await keyButton(page).click();
    await page.keyboard.press('Space');
    assert.equal(await keyButton(page).textContent(), 'Space');
    await page.keyboard.press('Shift+KeyA');
    assert.equal(await keyButton(page).textContent(), 'Space');
    await page.click('.key-clear');
    assert.equal(await keyButton(page).textContent(), 'Not bound');
    await page.close();
  });

  it('saves a macro, warns of a key another holds, and the numlock switch saves and installs the world', async () => {
    const macro = { id: 'm1', name: 'Look', group: '', enabled: true, key: 'Ctrl+Shift+KeyK', priority: 100, stop: false, delay_min: 0, delay_max: 0, action: { kind: 'send', command: 'look\nscore' } };
    const page = await open('macros', { worlds: [fixture({ macros: [macro] })], ready: '.rule-row' });
    assert.equal(await page.textContent('.rule-detail'), 'Ctrl + Shift + K — Send: look');
    await page.click('.rule-add');
    await page.getByLabel('Send to world — one command per line').fill('glance');
    await keyButton(page).click();
    await page.keyboard.press('Control+Shift+KeyK');
    assert.match(await page.textContent('.macro-clash'), /^Another macro is already bound to Ctrl \+ Shift \+ K\./);
    await save(page);
    await page.waitForSelector('.rule-row:nth-child(2)');
    const [install] = await calls(page, 'set_macros');
    assert.deepEqual(install.macros.map((m) => [m.key, m.action.command]), [['Ctrl+Shift+KeyK', 'look\nscore'], ['Ctrl+Shift+KeyK', 'glance']]);

    await page.locator('.switch-row', { hasText: 'Let numlock change' }).locator('.toggle').click();
    await waitCall(page, 'set_macros', 2);
    assert.equal((await stored(page)).respect_numlock, true);
    await page.locator('.rule-row').first().locator('.rule-edit').click();
    await keyButton(page).click();
    await page.keyboard.press('Numpad8');
    assert.match(await keyButton(page).textContent(), /^Numpad (8|ArrowUp) \(numlock\)$/);
    await page.close();
  });
});

describe('a macro on a key of the command line', () => {
  it('says the macro takes the key from the command line, and says nothing for another key', async () => {
    const page = await open('macros', { ready: '.rule-add' });
    await page.click('.rule-add');
    const warning = async () => ((await page.locator('.macro-line-key').count()) ? page.textContent('.macro-line-key') : null);
    for (const [key, warns] of [['ArrowUp', true], ['KeyK', false], ['Shift+PageDown', true], ['Control+PageUp', false], ['Control+Enter', true]]) {
      await page.locator('.key-button').click();
      await page.keyboard.press(key);
      assert.equal(await warning(), warns ? 'The command line also uses this key; the macro takes it.' : null, key);
    }
    await page.close();
  });
});

describe('Lua editor', () => {
  const doc = (page) => page.evaluate(() => window.__lua.value);

  it('Tab indents, completes, and a chosen function leaves the cursor between its parentheses', async () => {
    const page = await open('lua', { props: { value: '' }, ready: '.cm-content' });
    assert.equal(await page.locator('.cm-gutters .cm-lineNumbers').count(), 1);
    await page.click('.cm-content');
    await page.keyboard.press('Tab');
    assert.equal(await doc(page), '  ');
    await page.keyboard.type('Se');
    await page.waitForSelector('.cm-tooltip-autocomplete');
    assert.ok((await page.$$eval('.cm-completionLabel', (els) => els.map((e) => e.textContent))).includes('Send'));
    // The editor accepts an entry only once the list has been open for 75 ms.
    await page.waitForTimeout(200);
    await page.keyboard.press('Tab');
    await page.keyboard.type('"x"');
    assert.equal(await doc(page), '  Send("x")');
    // A value from outside replaces the text; the same value again changes nothing.
    const before = await page.evaluate(() => window.__lua.changes);
    await page.evaluate(() => window.__lua.set('Echo(1)'));
    // The new value reaches the editor with the next render, not within the call that set it.
    await page.waitForFunction(() => document.querySelector('.cm-content')?.textContent === 'Echo(1)');
    assert.equal(await page.evaluate(() => window.__lua.changes), before);
    await page.close();
  });

  it('marks a Note colour once its call scrolls into view, in the palette colour', async () => {
    const filler = Array.from({ length: 400 }, (_, i) => `-- line ${i}`).join('\n');
    const value = `${filler}\nNote("hp low", "bright red")\nNote("x", "orange")`;
    const page = await open('lua', { props: { value }, ready: '.cm-content' });
    assert.equal(await page.locator('.cm-note-color-9').count(), 0);
    await page.evaluate(() => {
      const scroller = document.querySelector('.cm-scroller');
      scroller.scrollTop = scroller.scrollHeight;
    });
    await page.waitForSelector('.cm-note-color-9');
    assert.equal(await page.textContent('.cm-note-color-9'), 'bright red');
    assert.equal(await page.$eval('.cm-note-color-9', (el) => getComputedStyle(el.querySelector('span') ?? el).color), 'rgb(239, 41, 41)');
    assert.equal(await page.locator('[class*="cm-note-color-"]').count(), 1);
    assert.deepEqual(await page.evaluate(() => window.__violations), []);
    await page.close();
  });
});

describe('variables dialog', () => {
  const rows = (page) => page.$$eval('.var-row', (els) => els.map((e) => [...e.querySelectorAll('input')].map((i) => i.value)));

  it('shows the live variables when the session has some, else the stored ones', async () => {
    const world = fixture({ variables: [{ name: 'z', value: '1' }, { name: 'a', value: '2' }] });
    let page = await open('vars', { worlds: [world], answers: { get_vars: [{ name: 'hp', value: '90' }] }, ready: '.var-row' });
    assert.deepEqual(await rows(page), [['hp', '90']]);
    assert.equal(await page.textContent('.modal-title'), 'Variables — W');
    await page.close();
    page = await open('vars', { worlds: [world], answers: { get_vars: [] }, ready: '.var-row' });
    assert.deepEqual(await rows(page), [['z', '1'], ['a', '2']]);
    await page.close();
  });

  it('neither adds a row nor saves before the rows are read, so a quick Save keeps the stored variables', async () => {
    const variables = [{ name: 'hp', value: '90' }];
    const page = await open('vars', { worlds: [fixture({ variables })], answers: { get_vars: [] }, held: ['get_vars'] });
    await page.waitForFunction(() => window.__held.get_vars.length === 1);
    assert.equal(await page.isDisabled('.var-add'), true);
    assert.equal(await page.isDisabled('.modal-actions button.primary'), true);
    await page.evaluate(() => {
      const held = window.__held.get_vars;
      delete window.__held.get_vars;
      held.forEach((go) => go());
    });
    await page.waitForSelector('.var-row');
    await save(page);
    await page.waitForFunction(() => window.__closed === 1);
    assert.deepEqual((await stored(page)).variables, variables);
    await page.close();
  });

  it('refuses a repeated name, drops blank ones, saves the world, installs the list and closes', async () => {
    const page = await open('vars', { answers: { get_vars: [] }, ready: '.var-add' });
    assert.equal(await page.textContent('.modal-body .hint:nth-of-type(2)'), 'No variables yet. Add one, or let a script create it.');
    for (const [name, value] of [['hp', '1'], [' hp', '2'], ['   ', 'x'], ['HP', '']]) {
      await page.click('.var-add');
      await page.locator('.var-name').last().fill(name);
      await page.locator('.var-value').last().fill(value);
    }
    await save(page);
    assert.equal(await page.textContent('.error-line'), 'Two variables are both named "hp". Names have to be unique, because a script looks one up by name.');
    assert.deepEqual(await names(page), ['get_profile', 'get_vars']);
    await page.locator('.var-row').nth(1).getByRole('button', { name: 'remove' }).click();
    await save(page);
    await page.waitForFunction(() => window.__closed === 1);
    const variables = [{ name: 'hp', value: '1' }, { name: 'HP', value: '' }];
    assert.deepEqual((await stored(page)).variables, variables);
    assert.deepEqual((await calls(page, 'set_vars'))[0], { sid: 7, variables });
    assert.equal(await page.evaluate(() => window.__saved), 1);
    await page.close();
  });
});

describe('panes dialog', () => {
  const route = (name, pane) => ({
    id: name, name, group: '', pattern: 'x', enabled: true, case_sensitive: false, match_type: 'regex', priority: 100, stop: false,
    delay_min: 0, delay_max: 0, multiline: false, prompt_only: false, action: { kind: 'route', pane, keep: false },
  });
  const pane = (name) => ({ id: 'same', name, timestamps: false, scrollback: 0 });

  it('edits rows that share an id one by one, warns of orphaned routes, and saves only the panes', async () => {
    const world = fixture({ panes: [pane('Chat'), pane('Tells')], triggers: [route('chatter', 'Chat'), route('nowhere', '')] });
    const page = await open('panes', { worlds: [world], ready: '.pane-row' });
    assert.equal(await page.textContent('.pane-orphans'), 'These rules point at a pane that no longer exists, so their lines are dropped: nowhere');
    await page.locator('.pane-name').nth(0).fill('Talk');
    assert.match(await page.textContent('.pane-orphans'), /: chatter, nowhere$/);
    await page.locator('.pane-name').nth(0).fill('Chat');
    assert.match(await page.textContent('.pane-orphans'), /: nowhere$/);
    await page.locator('.pane-row').nth(1).getByRole('button', { name: 'remove' }).click();
    assert.deepEqual(await page.$$eval('.pane-name', (els) => els.map((e) => e.value)), ['Chat']);
    await page.click('.pane-add');
    await page.locator('.pane-name').nth(1).fill('  Chat ');
    await save(page);
    assert.match(await page.textContent('.error-line'), /^Two panes are both named "Chat"\./);
    await page.locator('.pane-name').nth(1).fill('chat');
    await page.locator('.pane-lines').nth(1).fill('');
    await page.click('.pane-add');
    await page.locator('.pane-name').nth(2).fill('   ');
    // Another view changed the triggers meanwhile: only the panes are laid over the fresh copy.
    await page.evaluate(() => (window.__answers.list_profiles = [{ ...window.__answers.list_profiles[0], triggers: [] }]));
    await save(page);
    await page.waitForFunction(() => window.__closed === 1);
    const saved = await stored(page);
    assert.deepEqual(saved.panes.map((p) => [p.name, p.scrollback]), [['Chat', 0], ['chat', 0]]);
    assert.match(saved.panes[1].id, /^[0-9a-f-]{36}$/);
    assert.deepEqual(saved.triggers, []);
    assert.deepEqual(await names(page), ['get_profile', 'save_profile']);
    await page.close();
  });

  it('with no panes and no routes says so and warns of nothing; a deleted world is named', async () => {
    const page = await open('panes', { ready: '.pane-add' });
    assert.equal(await page.textContent('.modal-body .hint:nth-of-type(2)'), 'No panes yet. Add one to get started.');
    assert.equal(await page.locator('.pane-orphans').count(), 0);
    await page.evaluate(() => (window.__answers.list_profiles = []));
    await save(page);
    await page.waitForSelector('.error-line');
    assert.equal(await page.textContent('.error-line'), 'That world no longer exists.');
    assert.equal(await page.evaluate(() => window.__closed), 0);
    await page.close();
  });
});

describe('in German', () => {
  it('shows German where the table has the key and English for the macro texts', async () => {
    let page = await open('timers', { locale: 'de', ready: '.rule-add' });
    assert.equal(await page.textContent('.modal-title'), 'Timer — W');
    assert.equal(await page.textContent('.modal-actions button:not(.rule-add)'), 'Fertig');
    await page.close();
    page = await open('macros', { locale: 'de', ready: '.rule-add' });
    assert.equal(await page.textContent('.modal-title'), 'Macros — W');
    assert.match(await page.textContent('.modal-body'), /^A key and an action\./);
    await page.close();
  });
});
