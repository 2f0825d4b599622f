// Worlds in the real window, with the login in a private, unlocked gnome-keyring.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { App, makeHome } from './driver.mjs';
import { readJson, startKeyring } from './keyring.mjs';
import { clickText, fieldValue, fill, texts, waitForNone, waitForText } from './page_actions.mjs';

let home;
let keyring;
let app;

before(async () => {
  home = makeHome();
  keyring = await startKeyring(home);
  app = await App.start(home, { bus: keyring.address });
});

after(async () => {
  await app?.stop();
  await keyring?.stop();
  home?.remove();
});

const data = (...parts) => join(home.dirs.HOME, 'Documents', 'Brask', ...parts);

function invoke(name, args = {}) {
  return app.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__brask.invoke(arguments[0], arguments[1]).then((ok) => done({ ok }), (err) => done({ err }));`,
    [name, args],
  );
}

// The next native dialog of that kind answers this without being shown.
async function answerDialog(dialog, answer) {
  assert.deepEqual(await invoke('shell:test_dialog_answer', { dialog, answer }), { ok: null });
}

const rowButton = (world, text) =>
  app.execute(
    `const [world, text] = arguments;
     const row = [...document.querySelectorAll('.world-row')].find((r) => r.querySelector('.world-name').textContent === world);
     const button = row && [...row.querySelectorAll('button')].find((b) => b.textContent.trim() === text);
     if (!button) throw new Error('no ' + text + ' for ' + world);
     button.click();`,
    [world, text],
  );
const rowBadges = (world) =>
  app.execute(
    `const row = [...document.querySelectorAll('.world-row')].find((r) => r.querySelector('.world-name').textContent === arguments[0]);
     return row ? [...row.querySelectorAll('.badge')].map((b) => b.textContent) : null;`,
    [world],
  );
const toggle = (title) => app.execute(`document.querySelector('input[aria-label="' + arguments[0] + '"]').click();`, [title]);

async function save() {
  await clickText(app, '.modal-actions button', 'Save');
  await waitForNone(app, '.modal-title');
}

test('a new world keeps its login in the keychain; a rename carries it and the script data; a delete removes it all', async () => {
  await app.waitFor(async () => (await texts(app, '.home-buttons button')).includes('+ New world'));
  await clickText(app, '.home-buttons button', '+ New world');
  await waitForText(app, '.modal-title', 'New world');
  await fill(app, 'Name', 'Cave');
  await fill(app, 'Host', '127.0.0.1');
  await fill(app, 'Port', '4000');
  await toggle('Log in automatically');
  await fill(app, 'Login name', 'bob');
  await fill(app, 'Password', 'hunter2');
  await save();
  assert.ok(existsSync(data('Profiles', 'Cave.json')));
  assert.ok(!readFileSync(data('Profiles', 'Cave.json'), 'utf8').includes('hunter2'), 'no password in the file');
  await app.waitFor(async () => (await rowBadges('Cave'))?.includes('auto-login'));
  assert.equal(await keyring.lookup('Cave', 'password'), 'hunter2');

  await rowButton('Cave', 'Edit');
  await waitForText(app, '.modal-title', 'Edit world');
  await app.waitFor(async () => (await texts(app, 'legend')).includes('Credentials (saved)'));
  assert.equal(await fieldValue(app, 'Password'), '', 'a stored password is never shown');

  mkdirSync(data('Data', 'Cave'), { recursive: true });
  writeFileSync(data('Data', 'Cave', 'world.db'), 'script data');
  await fill(app, 'Name', 'Grotto');
  await save();
  await app.waitFor(async () => (await rowBadges('Grotto')) !== null);
  assert.ok(existsSync(data('Profiles', 'Grotto.json')) && !existsSync(data('Profiles', 'Cave.json')));
  assert.equal(readFileSync(data('Data', 'Grotto', 'world.db'), 'utf8'), 'script data');
  assert.deepEqual([await keyring.lookup('Grotto', 'password'), await keyring.lookup('Cave', 'password')], ['hunter2', null]);

  writeFileSync(data('Maps', 'Grotto.db'), '');
  await rowButton('Grotto', 'Edit');
  await waitForText(app, '.modal-title', 'Edit world');
  await answerDialog('message', 'Ok');
  await clickText(app, '.modal-actions button', 'Delete');
  await waitForNone(app, '.modal-title');
  assert.deepEqual(
    [existsSync(data('Profiles', 'Grotto.json')), existsSync(data('Maps', 'Grotto.db')), existsSync(data('Data', 'Grotto'))],
    [false, false, false],
  );
  assert.equal(await keyring.lookup('Grotto', 'username'), null);
});

const trigger = (id) => ({ id, name: id, pattern: `^${id}`, action: { kind: 'gag' } });

// Stores a world behind the page's back and loads the page again, so its list shows it.
async function storeWorld(profile) {
  assert.deepEqual(await invoke('save_profile', { profile }), { ok: null });
  // The mark is gone once the new document runs.
  await app.execute('window.__oldPage = true; location.reload()');
  await app.waitFor(async () => (await app.execute('return !window.__oldPage && !!window.__brask')) && (await rowBadges(profile.name)) !== null);
}

test('an export leaves the login commands out, and importing it back proposes " (imported)"', async () => {
  await storeWorld({ name: 'Vale', host: '127.0.0.1', port: 4000, login_commands: 'say my secret', triggers: [trigger('a'), trigger('b')] });
  const file = join(home.dirs.HOME, 'Vale.braskworld.json');
  await rowButton('Vale', 'Export');
  await waitForText(app, '.modal-title', 'Export Vale');
  await answerDialog('save', file);
  await clickText(app, '.modal-actions button', 'Choose a file…');
  await app.waitFor(async () => (await texts(app, '.modal-body code')).includes(file));
  assert.ok(!readFileSync(file, 'utf8').includes('say my secret'));
  await clickText(app, '.modal-actions button', 'Done');

  await clickText(app, '.home-buttons button', 'Import a world');
  await waitForText(app, '.modal-title', 'Import a world');
  await answerDialog('open', file);
  await clickText(app, '.modal-actions button', 'Choose a file…');
  await app.waitFor(async () => (await fieldValue(app, 'Save as')) === 'Vale (imported)');
  assert.ok((await texts(app, '.modal-body p')).includes('2 triggers, 0 aliases, 0 timers.'));
  await clickText(app, '.modal-actions button', 'Import');
  await waitForNone(app, '.modal-title');
  await app.waitFor(async () => (await rowBadges('Vale (imported)')) !== null);
});

test('a clone shares the map key, and Sync copies the rules into it', async () => {
  await storeWorld({ name: 'Moor', host: '127.0.0.1', port: 4000, triggers: [trigger('one')] });
  await rowButton('Moor', 'Clone');
  await waitForText(app, '.modal-title', 'Edit world');
  assert.equal(await fieldValue(app, 'Name'), 'Moor (2)');
  await clickText(app, '.modal-actions button', 'Cancel');
  assert.deepEqual([readJson(data('Profiles', 'Moor.json')).link, readJson(data('Profiles', 'Moor _2_.json')).link], ['Moor', 'Moor']);

  const moor = readJson(data('Profiles', 'Moor.json'));
  await storeWorld({ ...moor, triggers: [trigger('one'), trigger('two')] });
  await rowButton('Moor (2)', 'Sync');
  await waitForText(app, '.modal-title', 'Sync into Moor (2)');
  await clickText(app, '.modal-actions button', 'Copy in');
  await waitForNone(app, '.modal-title');
  assert.deepEqual(readJson(data('Profiles', 'Moor _2_.json')).triggers.map((t) => t.id), ['one', 'two']);
});
