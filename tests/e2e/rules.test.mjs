// The rule, timer and macro editors and the variables and panes dialogs in the real window, against the
// loopback game server: what the player saves reaches the world file and the running session.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { App, makeHome } from './driver.mjs';
import { Game } from './game.mjs';
import { clickText, enter, fieldValue, fill, reloadPage, texts, toggleRule, waitForText } from './page_actions.mjs';

let home;
let app;

before(async () => {
  home = makeHome();
  app = await App.start(home);
  await app.setTimeouts(60_000);
});

after(async () => {
  await app?.stop();
  home?.remove();
});

const invoke = (name, args = {}) =>
  app.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__brask.invoke(arguments[0], arguments[1]).then((ok) => done({ ok }), (err) => done({ err }));`,
    [name, args],
  );

// The stored file of the world of that name, found by what it holds rather than by its file name.
const worldPath = (name) => {
  const dir = join(home.dirs.HOME, 'Documents', 'Brask', 'Profiles');
  const file = readdirSync(dir).find((f) => f.endsWith('.json') && JSON.parse(readFileSync(join(dir, f), 'utf8')).name === name);
  return file ? join(dir, file) : null;
};
const worldFile = (name) => {
  const path = worldPath(name);
  return path ? JSON.parse(readFileSync(path, 'utf8')) : null;
};

const rule = (name, pattern, action, extra = {}) => ({
  id: `r-${name}`, name, group: '', pattern, enabled: true, case_sensitive: false, match_type: 'regex', priority: 100, stop: false,
  delay_min: 0, delay_max: 0, multiline: false, prompt_only: false, action, ...extra,
});

// Saves a world for the game, opens its tab from the home view and waits for the session to be live.
async function play(name, steps, world = {}) {
  const game = await Game.start({ steps });
  assert.deepEqual(await invoke('save_profile', { profile: { name, host: '127.0.0.1', port: game.port, ...world } }), { ok: null });
  await reloadPage(app);
  await app.waitFor(() =>
    app.execute(
      `const row = [...document.querySelectorAll('.world-row')].find((r) => r.querySelector('.world-name').textContent === arguments[0]);
       const button = row?.querySelector('button.primary');
       if (button) button.click();
       return !!button;`,
      [name],
    ),
  );
  await app.waitFor(() => app.execute(`return !!document.querySelector('.session-view:not([hidden]) [aria-label="Triggers"]')`));
  await app.waitFor(() => app.execute(`return !document.querySelector('.session-view:not([hidden]) input.command-line').disabled`));
  return game;
}

const tool = (label) => app.execute(`document.querySelector('.session-view:not([hidden]) [aria-label="' + arguments[0] + '"]').click()`, [label]);
const exists = (selector) => app.execute('return !!document.querySelector(arguments[0])', [selector]);
const waitFor = (selector) => app.waitFor(() => exists(selector));
const commandLine = '.session-view:not([hidden]) input.command-line';
const typeCommand = async (text) => {
  await app.execute('document.querySelector(arguments[0]).focus()', [commandLine]);
  // Enter comes once the page holds the typed text, as a user's key press would.
  await enter(app, commandLine, text);
  await app.execute(
    `document.querySelector(arguments[0]).dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', bubbles: true }));`,
    [commandLine],
  );
};
// Opens the Variables dialog from the toolbar and reads its rows, once it shows some, as [name, value].
const variableRows = async () => {
  await tool('Variables');
  await waitFor('.var-row');
  return app.execute(`return [...document.querySelectorAll('.var-row')].map((r) => [...r.querySelectorAll('input')].map((i) => i.value))`);
};
const lines = (game) => game.events.filter((e) => e.line !== undefined).map((e) => e.line);

test('a trigger answers the line it matches, and switched off answers nothing and is stored off', async () => {
  const game = await play('Hungry', [
    { line: 'Welcome.' },
    { expect: 'ready', within_ms: 600000 },
    { line: 'You are hungry.' },
    { expect: 'eat bread', within_ms: 600000 },
    { expect: 'again', within_ms: 600000 },
    { line: 'You are hungry.' },
    { expect: 'done', within_ms: 600000 },
  ]);
  try {
    await tool('Triggers');
    await waitFor('.rule-add');
    await app.execute(`document.querySelector('.rule-add').click()`);
    await fill(app, 'Pattern', '^You are hungry');
    await fill(app, 'Action', 'send');
    await fill(app, 'Send to world — one command per line', 'eat bread');
    await fill(app, 'Name', 'Hunger');
    await clickText(app, '.modal-actions button', 'Save');
    await waitFor('.rule-row');
    await app.waitFor(() => worldFile('Hungry')?.triggers?.length === 1);
    await typeCommand('ready');
    await game.waitFor((e) => e.line === 'eat bread');

    const figures = await toggleRule(app, 'Hunger');
    console.log(
      `toggle in the real window: painted after ${figures.painted.toFixed(1)} ms, saved and installed after ${figures.settled.toFixed(1)} ms,` +
        ` page main thread held at most ${figures.longest.toFixed(1)} ms`,
    );
    await app.waitFor(() => worldFile('Hungry').triggers[0].enabled === false);
    // The list is busy until the session has the new list too.
    await waitFor('.rule-list[aria-busy="false"] .rule-row.off');
    await typeCommand('again');
    await game.waitFor((e) => e.line === 'again');
    // The loop writes a trigger's answer before it shows the line, so once the page shows the second
    // hungry line an answer would already be on its way, ahead of "done".
    await app.waitFor(async () => (await texts(app, '.game-panel .row')).filter((t) => t === 'You are hungry.').length === 2);
    await typeCommand('done');
    await game.waitFor((e) => e.line === 'done');
    const after = lines(game).slice(lines(game).indexOf('again'));
    assert.deepEqual(after, ['again', 'done']);
  } finally {
    // Closes the rules dialog, which a failure above may have closed already.
    await clickText(app, '.modal-actions button', 'Done', 5_000).catch(() => {});
    game.stop();
  }
});

test('a multi-line trigger made from two selected lines gags the block once saved', async () => {
  const game = await play('Gagged', [
    { line: 'The bell rings.' },
    { line: 'Everyone looks up.' },
    { expect: 'again', within_ms: 600000 },
    { line: 'The bell rings.' },
    { line: 'Everyone looks up.' },
    { line: 'After the bell.' },
  ]);
  try {
    await waitForText(app, '.game-panel .row', 'Everyone looks up.');
    // Drag from the start of the first line to the end of the second, then open the menu on the selection.
    const [from, to] = await app.execute(
      `const rows = [...document.querySelectorAll('.game-panel .row')];
       const box = (text) => rows.find((r) => r.textContent === text).getBoundingClientRect();
       const a = box('The bell rings.'), b = box('Everyone looks up.');
       const range = document.createRange();
       const last = rows.find((r) => r.textContent === 'Everyone looks up.');
       range.selectNodeContents(last);
       const end = [...range.getClientRects()].at(-1);
       return [[a.left + 1, a.top + a.height / 2], [end.right - 1, b.top + b.height / 2]];`,
    );
    await app.mouse([{ move: from }, { down: 0 }, { move: to }, { up: 0 }, { down: 2 }, { up: 2 }]);
    await clickText(app, '.context-menu button', 'Create a trigger from 2 lines');
    await waitFor('.pattern-line');
    const pattern = await app.execute(`return [...document.querySelectorAll('.pattern-line input')].map((i) => i.value)`);
    assert.deepEqual(pattern, ['The bell rings\\.', 'Everyone looks up\\.']);
    await clickText(app, '.modal-actions button', 'Save');
    await waitFor('.rule-list[aria-busy="false"] .rule-row');
    await app.waitFor(() => worldFile('Gagged')?.triggers?.length === 1);
    const { multiline, action, pattern: stored } = worldFile('Gagged').triggers[0];
    assert.deepEqual({ multiline, action, stored }, { multiline: true, action: { kind: 'gag' }, stored: 'The bell rings\\.\\nEveryone looks up\\.' });
    await clickText(app, '.modal-actions button', 'Done');
    await typeCommand('again');
    await waitForText(app, '.game-panel .row', 'After the bell.');
    const shown = await app.execute(`return [...document.querySelectorAll('.game-panel .row')].map((r) => r.textContent)`);
    assert.equal(shown.filter((t) => t === 'Everyone looks up.').length, 1);
    assert.equal(shown.filter((t) => t === 'The bell rings.').length, 1);
  } finally {
    game.stop();
  }
});

test('a run order of 1.5 keeps the form open and the world file unchanged; 2 saves', async () => {
  const game = await play('Ordered', [{ line: 'Hello.' }], { triggers: [rule('Greeting', '^Hello', { kind: 'gag' })] });
  try {
    await tool('Triggers');
    await waitFor('.rule-edit');
    await app.execute(`document.querySelector('.rule-edit').click()`);
    const before = readFileSync(worldPath('Ordered'), 'utf8');
    await fill(app, 'Run order', '1.5');
    await clickText(app, '.modal-actions button', 'Save');
    await waitFor('.modal .error-line');
    // The back end's own words, and the form still holding the edit.
    assert.notEqual((await texts(app, '.modal .error-line')).join(''), '');
    assert.equal(await exists('.pattern-line, .modal input.mono'), true);
    assert.equal(await fieldValue(app, 'Run order'), '1.5');
    assert.equal(readFileSync(worldPath('Ordered'), 'utf8'), before);
    await fill(app, 'Run order', '2');
    await clickText(app, '.modal-actions button', 'Save');
    await waitFor('.rule-list');
    await app.waitFor(() => worldFile('Ordered').triggers[0].priority === 2);
    await clickText(app, '.modal-actions button', 'Done');
  } finally {
    game.stop();
  }
});

test('a macro captured as Ctrl+Shift+K sends look from the command line, but not while echo is off', async () => {
  const game = await play('Keys', [
    { line: 'Ready.' },
    { expect: 'look', within_ms: 600000 },
    { will: 'echo' },
    { expect: 'secret', within_ms: 600000 },
    { wont: 'echo' },
    { expect: 'done', within_ms: 600000 },
  ]);
  try {
    await tool('Macros');
    await waitFor('.rule-add');
    await app.execute(`document.querySelector('.rule-add').click()`);
    await fill(app, 'Send to world — one command per line', 'look');
    await app.execute(`document.querySelector('.key-button').click()`);
    await app.pressKeys(['\uE009', '\uE008', 'k']);
    await app.waitFor(async () => (await app.execute(`return document.querySelector('.key-button').textContent`)) === 'Ctrl + Shift + K');
    await clickText(app, '.modal-actions button', 'Save');
    await waitFor('.rule-list[aria-busy="false"] .rule-row');
    assert.equal(worldFile('Keys').macros[0].key, 'Ctrl+Shift+KeyK');
    await clickText(app, '.modal-actions button', 'Done');
    // Each press of the chord in the command line, as the page left it: whether it was taken for a macro.
    await app.execute(
      `window.__chords = [];
       window.addEventListener('keydown', (e) => {
         if (e.code === 'KeyK') window.__chords.push({ taken: e.defaultPrevented, field: e.target.classList.contains('command-line') });
       });`,
    );
    const pressChord = async () => {
      await app.execute(`document.querySelector('.session-view:not([hidden]) input.command-line').focus()`);
      await app.pressKeys(['\uE009', '\uE008', 'k']);
      let seen = [];
      await app.waitFor(async () => (seen = seen.concat(await app.execute('return window.__chords.splice(0)'))).length > 0);
      return seen;
    };
    // The command line fires the chords of the world list, which closing the editor reloads; a press before
    // that lands is not taken and sends nothing, so pressing again is what a player would do.
    await app.waitFor(async () => (await pressChord()).every((p) => p.taken && p.field));
    await game.waitFor((e) => e.line === 'look', 30_000);
    await waitFor('.session-view:not([hidden]) input.command-line[type=password]');
    assert.deepEqual(await pressChord(), [{ taken: false, field: true }]);
    assert.equal(await app.execute(`return document.querySelector('.session-view:not([hidden]) input.command-line').value`), '');
    await typeCommand('secret');
    await game.waitFor((e) => e.line === 'secret');
    await typeCommand('done');
    await game.waitFor((e) => e.line === 'done');
    assert.deepEqual(lines(game), ['look', 'secret', 'done']);
  } finally {
    game.stop();
  }
});

test('a one-second timer pings the game, and switched off it stops', async () => {
  const game = await play('Ticking', [{ line: 'Hi.' }, { expect: 'ping', within_ms: 600000 }, { expect: 'after', within_ms: 600000 }, { expect: 'end', within_ms: 600000 }]);
  try {
    await tool('Timers');
    await waitFor('.rule-add');
    await app.execute(`document.querySelector('.rule-add').click()`);
    await fill(app, 'Name', 'Pinger');
    await app.execute(
      `const input = document.querySelector('.modal input[aria-label="Seconds"]');
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, '1');
       input.dispatchEvent(new Event('input', { bubbles: true }));`,
    );
    await fill(app, 'Send to world — one command per line', 'ping');
    await clickText(app, '.modal-actions button', 'Save');
    await game.waitFor((e) => e.line === 'ping', 30_000);
    await waitFor('.rule-list[aria-busy="false"] .rule-row');
    await toggleRule(app, 'Pinger');
    await waitFor('.rule-list[aria-busy="false"] .rule-row.off');
    assert.equal(worldFile('Ticking').timers[0].enabled, false);
    await typeCommand('after');
    await game.waitFor((e) => e.line === 'after');
    // A stopped timer can only be seen by waiting past its interval: three of them.
    await new Promise((r) => setTimeout(r, 3000));
    await typeCommand('end');
    await game.waitFor((e) => e.line === 'end');
    const seen = lines(game);
    assert.deepEqual(seen.slice(seen.indexOf('after')), ['after', 'end']);
    await clickText(app, '.modal-actions button', 'Done');
  } finally {
    game.stop();
  }
});

test('a variable saved in the dialog is stored and live: the dialog shows it from the session afterwards', async () => {
  const game = await play('Moody', [{ line: 'Hi.' }, { expect: 'done', within_ms: 600000 }]);
  try {
    await tool('Variables');
    // The dialog takes a new row once it has read the session's variables.
    await waitFor('.var-add:not(:disabled)');
    await app.execute(`document.querySelector('.var-add').click()`);
    await app.execute(
      `const set = (el, v) => { Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, v); el.dispatchEvent(new Event('input', { bubbles: true })); };
       set(document.querySelector('.var-name'), 'target');
       set(document.querySelector('.var-value'), 'orc');`,
    );
    await clickText(app, '.modal-actions button', 'Save');
    await app.waitFor(async () => !(await exists('.var-add')));
    assert.deepEqual(worldFile('Moody').variables, [{ name: 'target', value: 'orc' }]);
    // With the stored list emptied behind its back, the dialog can only have the value from get_vars.
    const stored = worldFile('Moody');
    assert.deepEqual(await invoke('save_profile', { profile: { ...stored, variables: [] } }), { ok: null });
    assert.deepEqual(await variableRows(), [['target', 'orc']]);
    await clickText(app, '.modal-actions button', 'Cancel');
    await typeCommand('done');
    await game.waitFor((e) => e.line === 'done');
  } finally {
    game.stop();
  }
});

test("a code action typed in the Lua editor runs on the server's line, and the Variables dialog shows what its SetVar set", async () => {
  const game = await play('Cheerful', [
    { line: 'Hi.' },
    { expect: 'go', within_ms: 600000 },
    { line: 'You smile.' },
    { expect: 'smiled', within_ms: 600000 },
    { expect: 'done', within_ms: 600000 },
  ]);
  const code = "SetVar('mood', 'happy') Send('smiled')";
  try {
    await tool('Triggers');
    await waitFor('.rule-add');
    await app.execute(`document.querySelector('.rule-add').click()`);
    await fill(app, 'Name', 'Smile');
    await fill(app, 'Pattern', '^You smile');
    await fill(app, 'Action', 'code');
    await waitFor('.lua-editor .cm-content');
    await app.click('.lua-editor .cm-content');
    await app.typeKeys(code);
    await app.waitFor(async () => (await app.execute(`return document.querySelector('.lua-editor .cm-content').textContent`)) === code);
    await clickText(app, '.modal-actions button', 'Save');
    await waitFor('.rule-list[aria-busy="false"] .rule-row');
    assert.deepEqual(worldFile('Cheerful').triggers.map((t) => t.action), [{ kind: 'code', source: code }]);
    await clickText(app, '.modal-actions button', 'Done');
    await typeCommand('go');
    // SetVar comes first in the code, so once the game has the Send the variable is set.
    await game.waitFor((e) => e.line === 'smiled', 30_000);
    assert.deepEqual(await variableRows(), [['mood', 'happy']]);
    const shown = await texts(app, '.session-view:not([hidden]) .output-view .row-text');
    assert.equal(shown.some((t) => t.startsWith('Script error')), false);
    await clickText(app, '.modal-actions button', 'Cancel');
    await typeCommand('done');
    await game.waitFor((e) => e.line === 'done');
  } finally {
    game.stop();
  }
});

test('a trigger routed to the pane Chat puts its line in the Chat panel, not the game output; the toolbar opens the panes and the aliases', async () => {
  const game = await play('Chatty', [{ line: 'Hi.' }, { expect: 'go', within_ms: 600000 }, { line: '[chat] Bob: hello' }, { line: 'The end.' }], {
    panes: [{ id: 'p1', name: 'Chat', timestamps: false, scrollback: 0 }],
    triggers: [rule('Chat', '^\\[chat\\]', { kind: 'route', pane: 'Chat', keep: false })],
  });
  try {
    await waitFor('[data-panel-id="pane:Chat"]');
    await typeCommand('go');
    await waitForText(app, '.game-panel .row', 'The end.');
    await waitForText(app, '[data-panel-id="pane:Chat"] .row', '[chat] Bob: hello');
    const game_rows = await app.execute(`return [...document.querySelectorAll('.game-panel .row')].map((r) => r.textContent)`);
    assert.ok(!game_rows.includes('[chat] Bob: hello'));
    // The two views no other case opens come from the toolbar too: the panes dialog holds Chat.
    await tool('Output panes');
    await waitFor('.pane-row');
    assert.deepEqual(await app.execute(`return [...document.querySelectorAll('.pane-name')].map((i) => i.value)`), ['Chat']);
    await clickText(app, '.modal-actions button', 'Cancel');
    await app.waitFor(async () => !(await exists('.pane-row')));
    await tool('Aliases');
    await waitForText(app, '.modal-title', 'Aliases — Chatty');
    await waitFor('.rule-list[aria-busy="false"] .rule-empty');
    await clickText(app, '.modal-actions button', 'Done');
  } finally {
    game.stop();
  }
});

test('the Lua editor is styled under the page policy, and Se opens the completion', async () => {
  const game = await play('Scripted', [{ line: 'Hi.' }]);
  try {
    await tool('Triggers');
    await waitFor('.rule-add');
    await app.execute(`document.querySelector('.rule-add').click()`);
    await fill(app, 'Action', 'code');
    await waitFor('.lua-editor .cm-content');
    const background = await app.execute(`return getComputedStyle(document.querySelector('.lua-editor .cm-editor')).backgroundColor`);
    assert.equal(background, 'rgb(40, 44, 52)');
    await app.click('.lua-editor .cm-content');
    await app.typeKeys('Se');
    await waitFor('.cm-tooltip-autocomplete');
    const offered = await texts(app, '.cm-tooltip-autocomplete .cm-completionLabel');
    assert.ok(offered.includes('Send') && offered.includes('SetVar'), offered.join(', '));
    assert.deepEqual(await app.execute('return window.__braskCspViolations.slice()'), []);
    await clickText(app, '.modal-actions button', 'Cancel');
    await clickText(app, '.modal-actions button', 'Done');
  } finally {
    game.stop();
  }
});
