// A player's session tab in the real window against the loopback game server: what it shows, what it
// sends, how it reconnects and the questions it asks before going on.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { App, makeHome, sleep } from './driver.mjs';
import { Game } from './game.mjs';
import { startKeyring } from './keyring.mjs';
import { clickText, invoke as invokeOn, openWorld as openWorldOn, reloadPage, texts, waitForNone, waitForText } from './page_actions.mjs';

const enter = '\uE007';
const arrowUp = '\uE013';
const password = 'sekrit-6d1f';
// Long enough for the first step of the back-off to have fired had the view scheduled one.
const noReconnectWindowMs = 1500;

let home;
let keyring;
let app;
const games = {};

const data = (...parts) => join(home.dirs.HOME, 'Documents', 'Brask', ...parts);
const invoke = (name, args) => invokeOn(app, name, args);
const openWorld = (name) => openWorldOn(app, name);
const view = '.session-view:not([hidden])';
const field = `${view} input.command-line`;
const rowTexts = () => texts(app, `${view} .game-output .row`);
const waitForRow = (text) => waitForText(app, `${view} .game-output .row`, text);
const opened = (game) => game.events.filter((e) => e.opened);
const sentLines = (game) => game.events.filter((e) => e.line !== undefined).map((e) => e.line);
const toolbar = () => texts(app, `${view} .session-toolbar .session-status`);
const isLive = () => app.execute(`return !!document.querySelector(arguments[0] + ' .session-toolbar button[aria-label="Disconnect"]')`, [view]);
const modalTitles = () => texts(app, '.modal-title');

function worldFile(name) {
  for (const file of readdirSync(data('Profiles'))) {
    const world = JSON.parse(readFileSync(data('Profiles', file), 'utf8'));
    if (world.name === name) return world;
  }
  return null;
}

before(async () => {
  home = makeHome();
  keyring = await startKeyring(home);
  // At debug level, so the password case also shows that the most talkative log leaves it out.
  app = await App.start(home, { bus: keyring.address, log: 'debug' });
  await app.setTimeouts(60_000);

  games.colours = await Game.start({
    steps: [
      { send: '\u001b[31mred\u001b[0m and plain\r\n' },
      { prompt: 'HP 10> ' },
      { expect: 'look', within_ms: 600000 },
      { line: 'You see a cave.' },
      { expect: 'look', within_ms: 600000 },
      { line: 'Still a cave.' },
    ],
  });
  games.password = await Game.start({
    steps: [{ prompt: 'Password: ' }, { will: 'echo' }, { expect: password, within_ms: 600000 }, { wont: 'echo' }, { line: 'Welcome back.' }],
  });
  // The pause lets the client read the line before the reset, which drops what lies unread.
  games.reset = await Game.start({
    connections: [[{ line: 'First visit.' }, { pause_ms: 500 }, { drop: 'reset' }], [{ line: 'Second visit.' }]],
  });
  games.closed = await Game.start({ steps: [{ line: 'Goodbye.' }, { pause_ms: 500 }, { drop: 'fin' }] });
  games.pinned = await Game.start({ tls: 'self_signed', steps: [{ line: 'Welcome, traveller.' }] });
  games.renewed = await Game.start({ tls: 'self_signed', steps: [{ line: 'Welcome, traveller.' }] });
  games.guarded = await Game.start({ tls: 'self_signed', steps: [{ line: 'Handshake done.' }] });
  games.moved = await Game.start({ steps: [{ prompt: 'By what name? ' }, { expect: 'hero', within_ms: 600000 }, { line: 'Welcome, hero.' }] });
  // Prompts as the Diku family writes them: no line end, no GA.
  games.diku = await Game.start({
    steps: [
      { send: 'Welcome.\r\nhp> ' },
      { expect: 'look', within_ms: 600000 },
      { send: 'The Temple Square\r\nhp> ' },
      { expect: 'temple seen', within_ms: 600000 },
      { send: '90\r\n' },
    ],
  });
  games.gate = await Game.start({
    connections: [
      [{ send: 'Password: ' }, { will: 'echo' }],
      [{ send: 'By what name? ' }, { expect: 'hero', within_ms: 600000 }, { line: 'Welcome, hero.' }],
    ],
  });
  games.tinker = await Game.start({ steps: [{ line: 'Ready.' }, { expect: 'lt8', within_ms: 600000 }, { line: 'Huh?' }] });

  const worlds = [
    { name: 'Colours', port: games.colours.port },
    { name: 'Locked', port: games.password.port },
    { name: 'Flaky', port: games.reset.port },
    { name: 'Orderly', port: games.closed.port },
    { name: 'Pinned', port: games.pinned.port, tls: true },
    { name: 'Guarded', port: games.guarded.port },
    { name: 'Wanderer', port: games.moved.port, mud: 'wanderer-mud', auto_login: true },
    {
      name: 'Midgaard',
      port: games.diku.port,
      triggers: [
        { id: 'vitals', name: 'vitals', pattern: '^hp> $', prompt_only: true, action: { kind: 'send', command: 'prompt seen' } },
        // Delayed, so its line goes the way of every rule's: through the session's outgoing channel.
        { id: 'room', name: 'room', pattern: '^The Temple Square$', delay_min: 0.3, delay_max: 0.3, action: { kind: 'send', command: 'temple seen' } },
      ],
    },
    { name: 'Gatehouse', port: games.gate.port },
    { name: 'Tinker', port: games.tinker.port, aliases: [{ id: 'lt8', name: 'lt8', pattern: '^lt8$', action: { kind: 'code', source: 'while true do end' } }] },
  ];
  for (const w of worlds) assert.deepEqual(await invoke('save_profile', { profile: { host: '127.0.0.1', ...w } }), { ok: null });
  assert.deepEqual(await invoke('set_credentials', { name: 'Wanderer', username: 'hero', password: 'pw-7' }), { ok: null });
  // The game list now gives the Wanderer's game another port than the world has.
  const entry = { id: 'wanderer-mud', name: 'Wanderer', host: '127.0.0.1', port: games.moved.port === 65535 ? 1 : games.moved.port + 1, website: '', status: '', tmc: '' };
  writeFileSync(data('catalog.json'), JSON.stringify([entry]));
  await reloadPage(app);
});

after(async () => {
  await app?.stop();
  for (const game of Object.values(games)) game.stop();
  await keyring?.stop();
  home?.remove();
});

test('coloured lines, the prompt on the last row, and a command sent again with ArrowUp', async () => {
  await openWorld('Colours');
  await waitForRow('red and plain');
  await waitForRow('HP 10>');
  assert.equal((await rowTexts()).at(-1), 'HP 10>');
  const colours = await app.execute(
    `const row = [...document.querySelectorAll(arguments[0])].find((r) => r.textContent === 'red and plain');
     return [...row.querySelectorAll('.row-text > span')].map((s) => [s.textContent, getComputedStyle(s).color]);`,
    [`${view} .game-output .row`],
  );
  assert.deepEqual(colours.map(([text]) => text), ['red', ' and plain']);
  const [r, g, b] = colours[0][1].match(/\d+/g).map(Number);
  assert.ok(r > 2 * g && r > 2 * b, `red is drawn red: ${colours[0][1]}`);
  assert.notEqual(colours[0][1], colours[1][1]);

  await app.waitFor(() => app.execute('return document.activeElement === document.querySelector(arguments[0])', [field]));
  await app.sendKeys(field, `look${enter}`);
  await waitForRow('You see a cave.');
  await app.sendKeys(field, arrowUp);
  await app.waitFor(async () => (await app.execute('return document.querySelector(arguments[0]).value', [field])) === 'look');
  await app.sendKeys(field, enter);
  await waitForRow('Still a cave.');
  assert.deepEqual(sentLines(games.colours), ['look', 'look']);
  // The prompt row gave way to the lines; each sent command is a note in the output.
  assert.deepEqual((await rowTexts()).filter((t) => t === 'look').length, 2);
  // A prompt ended by GA is a line before the command's note, as it always was.
  assert.deepEqual((await rowTexts()).slice(-5), ['HP 10>', 'look', 'You see a cave.', 'look', 'Still a cave.']);
});

test("a prompt without GA ends when the player sends: the answer is a line of its own and the prompt's rules fire", async () => {
  await openWorld('Midgaard');
  await waitForRow('Welcome.');
  await waitForRow('hp>');
  await app.waitFor(() => app.execute('return document.activeElement === document.querySelector(arguments[0])', [field]));
  await app.sendKeys(field, `look${enter}`);
  await games.diku.waitFor((e) => e.line === 'temple seen');
  await waitForRow('hp> 90');
  // The prompt's rule answered before the command went; the room's rule matched its line, and its own
  // delayed line left the next prompt unfinished, so the game's "90" completed it.
  assert.deepEqual(sentLines(games.diku), ['prompt seen', 'look', 'temple seen']);
  assert.deepEqual((await rowTexts()).slice(-5), ['Welcome.', 'hp>', 'look', 'The Temple Square', 'hp> 90']);
});

test('a password field ends with its connection: the next greeting gets a text field, a note and the history', async () => {
  await openWorld('Gatehouse');
  await app.waitFor(() => app.execute('return document.querySelector(arguments[0])?.type === "password"', [field]));
  await app.execute(`document.querySelector(arguments[0] + ' .session-toolbar button[aria-label="Disconnect"]').click()`, [view]);
  await app.waitFor(async () => (await texts(app, `${view} .session-toolbar button`)).includes('Reconnect'));
  // The button changes at the press, the field when the connection's end comes back.
  await app.waitFor(async () => (await app.execute('return document.querySelector(arguments[0]).type', [field])) === 'text');
  await clickText(app, `${view} .session-toolbar button`, 'Reconnect');
  await waitForRow('By what name?');
  await app.waitFor(() => app.execute('return document.activeElement === document.querySelector(arguments[0])', [field]));
  await app.sendKeys(field, `hero${enter}`);
  await games.gate.waitFor((e) => e.line === 'hero');
  await waitForRow('Welcome, hero.');
  assert.deepEqual((await rowTexts()).slice(-3), ['By what name?', 'hero', 'Welcome, hero.']);
  await app.sendKeys(field, arrowUp);
  assert.equal(await app.execute('return document.querySelector(arguments[0]).value', [field]), 'hero');
});

test('an alias switched off after five failures does nothing when typed again, and the world keeps it off', async () => {
  await openWorld('Tinker');
  await waitForRow('Ready.');
  const failures = async () => (await rowTexts()).filter((t) => t.startsWith('Script error')).length;
  await app.waitFor(() => app.execute('return document.activeElement === document.querySelector(arguments[0])', [field]));
  for (let i = 1; i <= 5; i++) {
    await app.sendKeys(field, `lt8${enter}`);
    await app.waitFor(async () => (await failures()) === i);
  }
  await waitForRow('lt8 was disabled after 5 errors. Its code is still there to fix.');
  // With no word from the game in between, the sixth goes to the game as typed.
  await app.sendKeys(field, `lt8${enter}`);
  await games.tinker.waitFor((e) => e.line === 'lt8');
  await waitForRow('Huh?');
  assert.equal(await failures(), 5);
  assert.equal(worldFile('Tinker').aliases[0].enabled, false);
});

test('with the echo off the field hides what is typed, and the password goes nowhere but the server', async () => {
  await openWorld('Locked');
  await app.waitFor(() => app.execute('return document.querySelector(arguments[0])?.type === "password"', [field]));
  assert.equal(await app.execute('return document.querySelector(arguments[0]).placeholder', [field]), 'password');
  await app.sendKeys(field, `${password}${enter}`);
  await games.password.waitFor((e) => e.line === password);
  await waitForRow('Welcome back.');
  await app.waitFor(() => app.execute('return document.querySelector(arguments[0]).type === "text"', [field]));
  assert.equal(await app.execute('return document.querySelector(arguments[0]).value', [field]), '');
  assert.equal((await rowTexts()).some((t) => t.includes(password)), false);
  // No history entry to bring back.
  await app.sendKeys(field, arrowUp);
  assert.equal(await app.execute('return document.querySelector(arguments[0]).value', [field]), '');
  let read = 0;
  for (const file of readdirSync(data('Logs'), { recursive: true })) {
    const path = data('Logs', String(file));
    let text;
    try {
      text = readFileSync(path, 'utf8');
    } catch {
      continue; // a folder
    }
    read += 1;
    assert.equal(text.includes(password), false, `${file} holds the password`);
  }
  assert.ok(read > 0, 'the program wrote its log');
});

test('a reset connection is tried again after a second; an orderly close is not', async () => {
  // The countdown shows for about a second: the page notes every status the toolbar shows, so a
  // loaded machine's slow looks cannot miss it.
  await app.execute(
    `window.__statusesSeen = [];
     const note = () => document.querySelectorAll(arguments[0]).forEach((el) => window.__statusesSeen.push(el.textContent.trim()));
     new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });`,
    [`${view} .session-toolbar .session-status`],
  );
  await openWorld('Flaky');
  await waitForRow('First visit.');
  await app.waitFor(() => app.execute('return window.__statusesSeen.includes("Reconnecting in 1s (attempt 1)")'));
  await waitForRow('Reconnecting...');
  await waitForRow('Second visit.');
  // The first connection lasts its half-second pause, then the view waits a second more.
  const [first, second] = opened(games.reset);
  assert.ok(second.at - first.at >= 1000, `reconnected ${second.at - first.at} ms after the first connection`);
  assert.equal(await isLive(), true);

  await openWorld('Orderly');
  await waitForRow('Goodbye.');
  await app.waitFor(async () => (await texts(app, `${view} .session-toolbar button`)).includes('Reconnect'));
  assert.deepEqual(await toolbar(), []);
  await sleep(noReconnectWindowMs);
  assert.equal(opened(games.closed).length, 1);
  assert.equal((await rowTexts()).includes('Reconnecting...'), false);
});

test('a self-signed certificate is asked about once; a changed one shows the old pin struck through', async () => {
  await openWorld('Pinned');
  await waitForText(app, '.modal-title', 'Check this certificate');
  assert.deepEqual(await texts(app, '.modal .fingerprint'), [games.pinned.fingerprint]);
  await clickText(app, '.modal-actions button', 'Trust this certificate');
  await waitForRow('Welcome, traveller.');
  assert.equal(worldFile('Pinned').tls_pin, games.pinned.fingerprint);

  await app.execute(`document.querySelector(arguments[0] + ' .session-toolbar button[aria-label="Disconnect"]').click()`, [view]);
  await clickText(app, `${view} .session-toolbar button`, 'Reconnect');
  await app.waitFor(async () => (await rowTexts()).filter((t) => t === 'Welcome, traveller.').length === 2);
  assert.deepEqual(await modalTitles(), []);

  // The same world now answers with another certificate.
  const { ok: worlds } = await invoke('list_profiles');
  const pinned = worlds.find((w) => w.name === 'Pinned');
  assert.deepEqual(await invoke('save_profile', { profile: { ...pinned, port: games.renewed.port } }), { ok: null });
  await app.execute(`document.querySelector(arguments[0] + ' .session-toolbar button[aria-label="Disconnect"]').click()`, [view]);
  await clickText(app, `${view} .session-toolbar button`, 'Reconnect');
  await waitForText(app, '.modal-title', 'The certificate for Pinned has changed');
  const old = await app.execute(
    `const el = document.querySelector('.modal .fingerprint.old');
     return { text: el.textContent, line: getComputedStyle(el).textDecorationLine };`,
  );
  assert.deepEqual(old, { text: games.pinned.fingerprint, line: 'line-through' });
  assert.ok((await texts(app, '.modal .fingerprint:not(.old)')).includes(games.renewed.fingerprint));
  await clickText(app, '.modal-actions button', 'Do not connect');
  await waitForNone(app, '.modal-title');
  assert.equal(worldFile('Pinned').tls_pin, games.pinned.fingerprint);
});

test('a plain world on a TLS port is asked to turn TLS on, stays live meanwhile, then checks the certificate', async () => {
  await openWorld('Guarded');
  await waitForText(app, '.modal-title', `Port ${games.guarded.port} requires TLS`);
  assert.equal(await isLive(), true);
  await clickText(app, '.modal-actions button', 'Turn on TLS and reconnect');
  await waitForText(app, '.modal-title', 'Check this certificate');
  assert.equal(worldFile('Guarded').tls, true);
  await clickText(app, '.modal-actions button', 'Trust this certificate');
  await waitForRow('Handshake done.');
  assert.equal(await isLive(), true);
});

test('a world whose game moved in the list signs in only after "Keep mine"', async () => {
  await openWorld('Wanderer');
  await waitForText(app, '.modal-title', 'Wanderer has moved');
  assert.ok((await texts(app, '.modal p')).some((t) => t.startsWith('This world signs you in automatically.')));
  await sleep(noReconnectWindowMs);
  assert.deepEqual(games.moved.events, []);
  await clickText(app, '.modal-actions button', 'Keep mine');
  await games.moved.waitFor((e) => e.line === 'hero');
  await waitForRow('Welcome, hero.');
});
