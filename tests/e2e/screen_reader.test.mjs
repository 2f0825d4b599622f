// The real window as a screen reader hears it, through the accessibility tree (AT-SPI): the names of Home's
// row buttons, each new game line added once, and where the focus goes after each step that closes or
// replaces what had it.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { App, makeHome } from './driver.mjs';
import { Game } from './game.mjs';
import { startAccessibilityBus, startReader } from './atspi.mjs';
import { enter, invoke, openWorld, reloadPage } from './page_actions.mjs';

const prompt = 'By what name? ';
let home;
let game;
let accessibility;
let app;
let reader;

before(async () => {
  home = makeHome();
  game = await Game.start({
    steps: [
      { line: 'Welcome.' },
      { expect: 'go', within_ms: 120000 },
      // No GA: the line stays unfinished until the player answers it.
      { send: prompt },
      { expect: 'Hero', within_ms: 120000 },
      { will: 'echo' },
      { send: 'Password: ' },
      { expect: 'secret', within_ms: 120000 },
      { wont: 'echo' },
      { line: 'Welcome, Hero.' },
      { expect: 'never sent', within_ms: 600000 },
    ],
  });
  accessibility = await startAccessibilityBus(home);
  app = await App.start(home, { bus: accessibility.address, env: { NO_AT_BRIDGE: null } });
  await app.setTimeouts(60_000);
  await invoke(app, 'save_profile', { profile: { name: 'Cave', host: '127.0.0.1', port: game.port } });
  await reloadPage(app);
  reader = await startReader(accessibility, 'brask');
});

after(async () => {
  await app?.stop();
  await accessibility?.stop();
  game?.stop();
  home?.remove();
});

// The element a script returns, for a real click on it.
const element = (script, args = []) => app.execute(script, args);
const byText = (selector, text) =>
  element(
    `return [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]) ?? null`,
    [selector, text],
  );
async function clickText(selector, text) {
  let found = null;
  await app.waitFor(async () => (found = await byText(selector, text)));
  await app.click(found);
}

// Waits until the last object that took the focus is `want` (its role and name), and says what it was.
async function focusIs(want, step) {
  let last;
  try {
    await app.waitFor(async () => {
      last = (await reader.ask({ op: 'focus' })).focus;
      return last && last.role === want.role && last.name === want.name;
    }, 30_000);
  } catch {
    assert.fail(`after ${step} the focus is ${JSON.stringify(last)}, not ${JSON.stringify(want)}`);
  }
}

const commandLine = { role: 'entry', name: 'type a command' };

test("Home's row buttons name the world they act on, and the worlds are a list", async () => {
  await app.waitFor(async () => (await reader.ask({ op: 'find', role: 'push button', name: 'Connect Cave' })).found.length === 1);
  for (const name of ['Clone Cave', 'Export Cave', 'Edit Cave']) {
    assert.equal((await reader.ask({ op: 'find', role: 'push button', name })).found.length, 1, name);
  }
  assert.equal((await reader.ask({ op: 'find', role: 'push button', name: 'Connect' })).found.length, 0);
  assert.ok((await reader.ask({ op: 'find', role: 'list' })).found.length >= 1);
  assert.equal((await reader.ask({ op: 'find', role: 'list item', name: `Cave 127.0.0.1:${game.port}` })).found.length, 1);
});

test('the prompt a player answers is added to the log once; the focus follows the command line, the password field and the find bar', async () => {
  await app.click(await element(`return document.querySelector('.world-row button.primary')`));
  await focusIs(commandLine, 'connecting');
  await app.waitFor(() => app.execute(`return [...document.querySelectorAll('.game-output .row')].some((r) => r.textContent === 'Welcome.')`));
  // WebKit tells of added nodes only under objects a client has read.
  await reader.ask({ op: 'walk' });
  await app.typeKeys('go\uE007');
  await game.waitFor((e) => e.line === 'go');
  await app.waitFor(() => app.execute(`return [...document.querySelectorAll('.game-output .row')].some((r) => r.textContent === arguments[0])`, [prompt]));
  await app.typeKeys('Hero\uE007');
  await focusIs({ role: 'password text', name: 'password' }, 'the game turned echo off');
  await app.typeKeys('secret\uE007');
  await focusIs(commandLine, 'the game turned echo on');
  let added;
  await app.waitFor(async () => (added = await reader.ask({ op: 'added', text: '' })).texts.some((t) => t.endsWith('Welcome, Hero.')), 30_000).catch(() =>
    assert.fail(`the last line never reached the reader: ${JSON.stringify(added.texts)}`),
  );
  added = await reader.ask({ op: 'added', text: prompt });
  assert.equal(added.count, 1, `rows added: ${JSON.stringify(added.texts)}`);

  await app.pressKeys(['\uE009', 'f']);
  await focusIs({ role: 'entry', name: 'Find in this window' }, 'Ctrl+F');
  await app.pressKeys(['\uE00C']);
  await focusIs(commandLine, 'Escape in the find bar');
});

test('the focus goes where the next key belongs after a new variable, a set-up and a closed tab', async () => {
  await app.click('.session-view:not([hidden]) button[aria-label="Variables"]');
  await clickText('.modal button', '+ variable');
  await focusIs({ role: 'entry', name: 'Variable name' }, '+ variable');
  await clickText('.modal button', 'Cancel');
  await focusIs({ role: 'push button', name: 'Variables' }, 'closing the variables');

  await app.click('.tab-bar button[aria-label="Settings"]');
  await clickText('.modal .modal-tab', 'Plugins');
  const configure = `return document.querySelector('.plugin-row[data-plugin="vitals"] button')`;
  await app.waitFor(() => element(configure));
  await app.click(await element(configure));
  await app.waitFor(() => app.execute(`return document.querySelector('[data-wizard]')?.contains(document.activeElement) ?? false`));
  const first = await app.execute(`return document.activeElement === document.querySelector('[data-wizard] input, [data-wizard] select')`);
  assert.ok(first, 'the set-up takes the focus on its first field');
  await clickText('.modal-actions button', 'Save');
  await focusIs({ role: 'push button', name: 'Configure' }, "the vitals set-up's Save");
  await clickText('.modal-actions button', 'Cancel');
  await focusIs({ role: 'push button', name: 'Settings' }, 'closing the settings');

  await app.click('.session-view:not([hidden]) button[aria-label="Disconnect"]');
  await app.waitFor(() => app.execute(`return document.querySelector('.tab.session .dot.on') === null`));
  await app.click('.tab-close');
  await focusIs({ role: 'page tab', name: 'Home' }, 'closing the last tab');
});

// The rule editor as a reader hears it: each row's controls name their rule, a keyboard delete hands the focus
// to a named control, a refused save is read with the focus it puts on the field, and Tab from a focus
// fallen on the page body stays in the dialog. A game of its own, so the steps above may be in any state.
test("the rule list names each row's rule, a keyboard delete and a refused save land the focus on a named control, and Tab stays in the dialog", async (t) => {
  const den = await Game.start({ steps: [{ line: 'Dry in here.' }, { expect: 'never sent', within_ms: 600000 }] });
  try {
    const rule = (id, name) => ({
      id, name, group: '', pattern: `^${name}`, enabled: true, case_sensitive: false, match_type: 'regex', priority: 100,
      stop: false, delay_min: 0, delay_max: 0, multiline: false, prompt_only: false, action: { kind: 'gag' },
    });
    await invoke(app, 'save_profile', { profile: { name: 'Den', host: '127.0.0.1', port: den.port, triggers: [rule('h', 'Hungry'), rule('t', 'Thirsty')] } });
    await reloadPage(app);
    await openWorld(app, 'Den');
    await focusIs(commandLine, 'connecting to Den');
    await app.click('.session-view:not([hidden]) button[aria-label="Triggers"]');
    await app.waitFor(() => app.execute(`return document.querySelectorAll('.rule-row').length === 2`));

    const one = async (role, name) => {
      let found = [];
      await app.waitFor(async () => (found = (await reader.ask({ op: 'find', role, name })).found).length > 0, 30_000).catch(() => {});
      assert.equal(found.length, 1, `${role} "${name}": ${JSON.stringify(found)}`);
    };
    for (const name of ['Hungry', 'Thirsty']) {
      await one('push button', `Edit ${name}`);
      await one('push button', `Delete ${name}`);
      await one('check box', `Enabled: ${name}`);
    }
    assert.equal((await reader.ask({ op: 'find', role: 'push button', name: 'Edit' })).found.length, 0, 'no row reads as a bare Edit');

    await app.execute(`document.querySelector('.rule-row[data-id="h"] .rule-delete').focus()`);
    await focusIs({ role: 'push button', name: 'Delete Hungry' }, 'focusing the first delete button');
    await app.pressKeys(['\uE007']);
    await focusIs({ role: 'push button', name: 'Delete Thirsty' }, 'Enter on Delete Hungry');

    await app.execute(`document.querySelector('.rule-row[data-id="t"] .rule-edit').focus()`);
    await app.pressKeys(['\uE007']);
    await focusIs({ role: 'entry', name: 'Name' }, 'opening the form');
    await enter(app, '[data-field=priority]', '1.5');
    await app.execute(`[...document.querySelectorAll('.modal-actions button')].find((b) => b.textContent === 'Save').focus()`);
    await focusIs({ role: 'push button', name: 'Save' }, 'focusing Save');
    // WebKit tells of added nodes only under objects a client has read.
    await reader.ask({ op: 'walk' });
    await app.pressKeys(['\uE007']);
    // WebKitGTK 2.50 gives the reader no accessible description for aria-describedby (the page ties the
    // refusal that way for readers that take it): the focus moves to the field it names, and the refusal is
    // added to the dialog as the reader is told of new nodes.
    await focusIs({ role: 'entry', name: 'Run order' }, 'the refused save');
    assert.equal(await app.execute(`return document.activeElement?.dataset.field ?? null`), 'priority');
    let added;
    await app
      .waitFor(async () => (added = await reader.ask({ op: 'added', text: 'Run order must be a whole number.' })).count > 0, 30_000)
      .catch(() => assert.fail(`the refusal never reached the reader: ${JSON.stringify(added?.texts)}`));
    const { focus } = await reader.ask({ op: 'focus', fresh: true });
    t.diagnostic(`the focused field's description as the reader sees it: ${JSON.stringify(focus?.description)}`);

    for (const [key, want] of [['\uE004', { role: 'entry', name: 'Name' }], [['\uE008', '\uE004'], { role: 'push button', name: 'Save' }]]) {
      await app.execute('document.activeElement?.blur()');
      await app.waitFor(() => app.execute('return document.activeElement === document.body'));
      await app.pressKeys(Array.isArray(key) ? key : [key]);
      await focusIs(want, `${Array.isArray(key) ? 'Shift+Tab' : 'Tab'} from the page body`);
      assert.equal(await app.execute(`return !!document.activeElement?.closest('[role=dialog]')`), true);
    }
    assert.equal((await reader.ask({ op: 'find', role: 'entry', name: commandLine.name })).found.length, 0, 'the command line behind the dialog is out of the tree');
  } finally {
    const press = (text) =>
      app.execute(`[...document.querySelectorAll('.modal-actions button')].find((b) => b.textContent === arguments[0])?.click()`, [text]);
    await press('Cancel').catch(() => {});
    await app.waitFor(() => app.execute(`return !!document.querySelector('.rule-list')`)).catch(() => {});
    await press('Done').catch(() => {});
    await app.click('.session-view:not([hidden]) button[aria-label="Disconnect"]').catch(() => {});
    await app.waitFor(() => app.execute(`return document.querySelector('.tab.session .dot.on') === null`)).catch(() => {});
    await app.execute(`document.querySelectorAll('.tab-close').forEach((b) => b.click())`).catch(() => {});
    den.stop();
  }
});
