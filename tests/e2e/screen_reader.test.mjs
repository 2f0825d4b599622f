// The real window as a screen reader hears it, through the accessibility tree (AT-SPI): the names of Home's
// row buttons, each new game line added once, and where the focus goes after each step that closes or
// replaces what had it.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { App, makeHome } from './driver.mjs';
import { Game } from './game.mjs';
import { startAccessibilityBus, startReader } from './atspi.mjs';
import { clickText as clickByText, enter, invoke, openWorld, reloadPage, saveGaggingWorld } from './page_actions.mjs';

const repeatMark = '\u200B';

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
// The bound only catches a focus that never comes: a starved machine's events come late.
async function focusIs(want, step) {
  let last;
  let error;
  try {
    await app.waitFor(async () => {
      ({ focus: last, error } = await reader.ask({ op: 'focus' }));
      return last && last.role === want.role && last.name === want.name;
    }, 90_000);
  } catch {
    assert.fail(`after ${step} the focus is ${JSON.stringify(last)}${error ? ` (${error})` : ''}, not ${JSON.stringify(want)}`);
  }
}

// Waits until the focus is on `want` and says whether what the reader read of it with that focus event (as a
// screen reader does, from its copy of the object) is described by `refusal`.
async function refusalHeard(want, refusal, step) {
  await focusIs(want, step);
  const { focus } = await reader.ask({ op: 'focus' });
  assert.equal(focus.description, refusal, `after ${step} the reader gets ${JSON.stringify(focus)} with the focus`);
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
test("the rule list names each row's rule, a keyboard delete and a refused save land the focus on a named control, and Tab stays in the dialog", async () => {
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
    // The player types into the field before saving, so the reader holds its copy of the field as it was.
    await app.execute(`document.querySelector('[data-field=priority]').focus()`);
    await focusIs({ role: 'entry', name: 'Run order' }, 'focusing Run order');
    assert.equal((await reader.ask({ op: 'focus' })).focus.description, '');
    await enter(app, '[data-field=priority]', '1.5');
    await app.execute(`[...document.querySelectorAll('.modal-actions button')].find((b) => b.textContent === 'Save').focus()`);
    await focusIs({ role: 'push button', name: 'Save' }, 'focusing Save');
    // WebKit tells of added nodes only under objects a client has read.
    await reader.ask({ op: 'walk' });
    await app.pressKeys(['\uE007']);
    // The focus moves to the field the refusal names, and what the reader reads of it with that focus (its
    // copy, not a fresh look) is described by the refusal.
    await refusalHeard({ role: 'entry', name: 'Run order' }, 'Run order must be a whole number.', 'the refused save');
    assert.equal(await app.execute(`return document.activeElement?.dataset.field ?? null`), 'priority');
    let added;
    await app
      .waitFor(async () => (added = await reader.ask({ op: 'added', text: 'Run order must be a whole number.' })).count > 0, 30_000)
      .catch(() => assert.fail(`the refusal never reached the reader: ${JSON.stringify(added?.texts)}`));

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

// The world editor ties its refusals the same way, from its own error strip.
test("the world editor's refusal is read with the focus it puts on the field it names", async () => {
  await app.execute(`document.querySelector('.tab-bar .tab')?.click()`);
  await app.waitFor(() => element(`return document.querySelector('.world-row button[aria-label="Edit Cave"]')`));
  await app.click('.world-row button[aria-label="Edit Cave"]');
  await focusIs({ role: 'entry', name: 'Name' }, 'opening the world editor');
  try {
    await app.execute(`document.querySelector('[data-field=port]').focus()`);
    await focusIs({ role: 'entry', name: 'Port' }, 'focusing Port');
    await enter(app, '[data-field=port]', '0');
    await app.execute(`document.querySelector('.modal-actions button.primary').focus()`);
    await focusIs({ role: 'push button', name: 'Save' }, "focusing the world editor's Save");
    await app.pressKeys(['\uE007']);
    await refusalHeard({ role: 'entry', name: 'Port' }, 'Port must be 1 to 65535.', "the world editor's refused save");
  } finally {
    await app.execute(`[...document.querySelectorAll('.modal-actions button')].find((b) => b.textContent === 'Cancel')?.click()`).catch(() => {});
    await app.waitFor(() => app.execute(`return !document.querySelector('.modal')`)).catch(() => {});
  }
});

// New game lines spoken as the window's accessible name, for readers (Orca 43) that speak no live region of
// the page: a screen reader sees each batch of new lines once, in order, as one name, never a gagged line nor
// the echo of a typed one; a repeat is marked so that it is heard again; nothing while the switch is off or
// while the player reads back. Its own program on its own accessibility bus, so that no other block's reader
// turns the speech on.
describe('new game lines spoken through the window name', () => {
  const flood = 500;
  const floodLine = (i) => `Line ${i} of the flood, with some words to match.`;
  const gagged = 'Secret: a line the world gags.';
  let home;
  let game;
  let accessibility;
  let app;
  let reader;

  before(async () => {
    home = makeHome();
    game = await Game.start({
      steps: [
        { line: 'Welcome to the Hall.' },
        { expect: 'one', within_ms: 120000 },
        { line: 'A torch flickers.' },
        { expect: 'two', within_ms: 120000 },
        { line: 'You are hungry.' },
        { expect: 'three', within_ms: 120000 },
        { line: 'You are hungry.' },
        { expect: 'four', within_ms: 120000 },
        { line: 'You are hungry.' },
        { expect: 'bell', within_ms: 120000 },
        { line: 'A bell rings.' },
        { line: gagged },
        { line: 'The bell stops.' },
        { expect: 'burst', within_ms: 120000 },
        { flood, coloured: false },
        { expect: 'quiet', within_ms: 120000 },
        { line: 'Said with the switch off.' },
        { expect: 'loud', within_ms: 120000 },
        { line: 'Said with the switch on again.' },
        { expect: 'up', within_ms: 120000 },
        { line: 'Arrived while reading back.' },
        { expect: 'down', within_ms: 120000 },
        { line: 'Back at the bottom.' },
        { expect: 'never sent', within_ms: 600000 },
      ],
    });
    accessibility = await startAccessibilityBus(home);
    app = await App.start(home, { bus: accessibility.address, env: { NO_AT_BRIDGE: null } });
    await app.setTimeouts(60_000);
    await saveGaggingWorld(app, 'Hall', game.port);
    reader = await startReader(accessibility, 'brask');
  });

  after(async () => {
    await app?.stop();
    await accessibility?.stop();
    game?.stop();
    home?.remove();
  });

  const names = async () => (await reader.ask({ op: 'names' })).names;
  const lines = (all) => all.flatMap((name) => name.replaceAll(repeatMark, '').split('\n'));
  // The page numbers its tabs from its load.
  const sid = async () => (await invoke(app, 'shell:page_start')).ok.load * 65536 + 1;
  const send = async (text) => assert.deepEqual(await invoke(app, 'send', { sid: await sid(), text }), { ok: null });
  async function nameSays(line, step) {
    try {
      await app.waitFor(async () => lines(await names()).includes(line), 60_000);
    } catch {
      assert.fail(`after ${step} the window's names were ${JSON.stringify(await names())}`);
    }
  }
  const rowShown = (text) =>
    app.waitFor(() => app.execute(`return [...document.querySelectorAll('.game-output .row')].some((r) => r.textContent === arguments[0])`, [text]));
  const speakLabel = 'Speak new game lines through the screen reader';
  const speakSwitch = `.modal input[aria-label="${speakLabel}"]`;
  const flipSwitch = () => app.click(`.modal label.toggle[title="${speakLabel}"]`);
  async function openSettings() {
    await app.click('.tab-bar button[aria-label="Settings"]');
    await app.waitFor(() => app.execute('return !!document.querySelector(arguments[0])', [speakSwitch]));
  }
  const switchOn = () => app.execute('return document.querySelector(arguments[0]).checked', [speakSwitch]);
  const closeSettings = async (button) => {
    await clickByText(app, '.modal-actions button', button);
    await app.waitFor(() => app.execute('return !document.querySelector(".modal")'));
  };

  test('the switch follows a reader on the bus; each batch of new lines becomes the name once, in order; a repeat is marked', async () => {
    const [frame] = (await reader.ask({ op: 'find', role: 'frame' })).found;
    assert.equal(frame.name, 'Brask', 'the name is set at start, so that the first change is spoken');
    await openSettings();
    assert.equal(await switchOn(), false, 'no client listens for names yet');
    await closeSettings('Cancel');
    await reader.ask({ op: 'listen_names' });
    await openSettings();
    await app.waitFor(switchOn, 60_000).catch(() => assert.fail('the switch stayed off with a reader listening for names'));
    await closeSettings('Cancel');

    await app.click(await app.execute(`return document.querySelector('.world-row button.primary')`));
    await app.waitFor(() => app.execute(`return document.activeElement?.classList.contains('command-line') ?? false`));
    await nameSays('Welcome to the Hall.', 'connecting');
    await app.typeKeys('one\uE007');
    await nameSays('A torch flickers.', 'one');
    for (const [i, word] of ['two', 'three', 'four'].entries()) {
      await app.typeKeys(`${word}\uE007`);
      await app.waitFor(async () => lines(await names()).filter((l) => l === 'You are hungry.').length === i + 1, 60_000);
    }
    await app.typeKeys('bell\uE007');
    await nameSays('The bell stops.', 'bell');
    const said = await names();
    assert.deepEqual(said.slice(2, 5), ['You are hungry.', `You are hungry.${repeatMark}`, 'You are hungry.']);
    assert.deepEqual(lines(said), ['Welcome to the Hall.', 'A torch flickers.', 'You are hungry.', 'You are hungry.', 'You are hungry.', 'A bell rings.', 'The bell stops.']);
  });

  test('a burst is spoken as the log draws it: its last rows, in order', async () => {
    const before = (await names()).length;
    await send('burst');
    await nameSays(floodLine(flood - 1), 'a burst');
    // A change can end with the unfinished line as the log drew it, cut where the game's write was.
    const full = /^Line (\d+) of the flood, with some words to match\.$/;
    const cut = (l) => !full.test(l) && floodLine(Number(/\d+/.exec(l)?.[0] ?? 0)).startsWith(l);
    const burst = (await names()).slice(before).flatMap((name) => {
      const said = name.split('\n');
      return cut(said.at(-1)) ? said.slice(0, -1) : said;
    });
    const numbers = burst.map((l) => Number(full.exec(l)?.[1]));
    assert.ok(numbers.every((n, i) => Number.isInteger(n) && (i === 0 || n > numbers[i - 1])), `not in order: ${burst.join(' | ')}`);
    // However many changes the burst arrives in, each says no more than the rows it draws.
    const drawn = await app.execute(`return document.querySelectorAll('.game-output .row').length`);
    for (const name of (await names()).slice(before)) assert.ok(name.split('\n').length <= drawn, `${name.split('\n').length} lines in one name, ${drawn} drawn`);
  });

  test('nothing is spoken with the switch off, nor while the player reads back', async () => {
    await openSettings();
    await flipSwitch();
    await closeSettings('Save');
    await send('quiet');
    await rowShown('Said with the switch off.');
    await openSettings();
    await flipSwitch();
    await closeSettings('Save');
    await send('loud');
    await nameSays('Said with the switch on again.', 'switching it on again');

    await app.click('.session-view:not([hidden]) .command-line');
    await app.pressKeys(['\uE00E']);
    await app.waitFor(() => app.execute(`return !!document.querySelector('.session-view:not([hidden]) .jump-bottom')`));
    await send('up');
    await app.waitFor(() => app.execute(`return document.querySelector('.session-view:not([hidden]) .jump-bottom')?.textContent.startsWith('1 new line') ?? false`));
    await app.click('.session-view:not([hidden]) .jump-bottom');
    await app.waitFor(() => app.execute(`return !document.querySelector('.session-view:not([hidden]) .jump-bottom')`));
    await app.click('.session-view:not([hidden]) .command-line');
    await send('down');
    await nameSays('Back at the bottom.', 'back at the bottom');
    const heard = lines(await names());
    assert.ok(!heard.includes('Said with the switch off.'), 'spoken with the switch off');
    assert.ok(!heard.includes('Arrived while reading back.'), 'spoken while reading back, or replayed at the bottom');
    assert.equal(heard.filter((l) => l === 'Back at the bottom.').length, 1);
  });
});
