// Worlds in the real window, with the login in a private, unlocked gnome-keyring.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, readlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { App, binary, makeHome, processesOf, sleep } from './driver.mjs';
import { readJson, startKeyring } from './keyring.mjs';
import { clickText, fieldValue, fill, reloadPage, texts, waitForNone, waitForText } from './page_actions.mjs';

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
  await reloadPage(app);
  await app.waitFor(async () => (await rowBadges(profile.name)) !== null);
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

test('a world file broken by hand is named on Home; a new world of its name is refused and keeps its login; Delete removes it', async () => {
  const broken = '{\n  "name": "Aard",\n  "host": "127.0.0.1",\n  "triggers": [],\n}';
  writeFileSync(data('Profiles', 'Aard.json'), broken);
  assert.deepEqual(await invoke('set_credentials', { name: 'Aard', username: 'bob', password: 'aard-pw' }), { ok: null });
  await reloadPage(app);
  await app.waitFor(async () => (await texts(app, '.unreadable-file')).includes('Aard.json'));
  const [reason] = await texts(app, '.unreadable-error');
  assert.match(reason, /at line 5 column 1/);

  await clickText(app, '.home-buttons button', '+ New world');
  await waitForText(app, '.modal-title', 'New world');
  await fill(app, 'Name', 'Aard');
  await fill(app, 'Host', '127.0.0.1');
  await fill(app, 'Port', '4000');
  await clickText(app, '.modal-actions button', 'Save');
  const refusal = `Aard.json is already there, but it cannot be read as a world (${reason}). Repair or delete it first.`;
  await app.waitFor(async () => (await texts(app, '.modal .error-line, .modal [role="alert"]')).includes(refusal));
  await clickText(app, '.modal-actions button', 'Cancel');
  assert.equal(readFileSync(data('Profiles', 'Aard.json'), 'utf8'), broken);
  assert.equal(await keyring.lookup('Aard', 'password'), 'aard-pw');

  await answerDialog('message', 'Ok');
  await app.execute(`[...document.querySelectorAll('.unreadable-row button')].find((b) => b.textContent === 'Delete').click();`);
  await waitForNone(app, '.unreadable-row');
  assert.ok(!existsSync(data('Profiles', 'Aard.json')));
  assert.equal(await keyring.lookup('Aard', 'password'), null);
});

test('a settings file that cannot be read is told of in the dialog and kept by the next save', async () => {
  const broken = '{"theme": "light", "palette": {"fg": "#ffffff",}}';
  writeFileSync(data('settings.json'), broken);
  await clickText(app, '.home-header button', 'Settings');
  await waitForText(app, '.modal-title', 'Settings');
  await app.waitFor(async () => (await texts(app, '.settings-unreadable')).length === 1);
  const [note] = await texts(app, '.settings-unreadable');
  assert.match(note, /^Your settings file could not be read \(.*line 1 column.*\)\. Brask used the defaults; the old file is kept as settings\.json\.unreadable\.$/);
  await clickText(app, '.modal-actions button', 'Save');
  await waitForNone(app, '.modal-title');
  assert.equal(readFileSync(data('settings.json.unreadable'), 'utf8'), broken);
  assert.equal(readJson(data('settings.json')).theme, 'dark');
});

// Every file under the data folder but the running program's own log, with its bytes.
function snapshot(dir = data(), out = {}) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) snapshot(path, out);
    else if (path !== data('Logs', 'brask.log')) out[path] = readFileSync(path).toString('base64');
  }
  return out;
}

const brask = () => processesOf(home.dirs.HOME).filter((pid) => {
  try {
    return readlinkSync(`/proc/${pid}/exe`) === binary;
  } catch {
    return false;
  }
});

test('a second start raises the running window and changes nothing; once that one is killed a start works at once', async () => {
  const before = snapshot();
  const running = brask();
  assert.equal(running.length, 1);
  const env = { ...process.env, ...home.dirs, BRASK_LOG: 'info', NO_AT_BRIDGE: '1', DBUS_SESSION_BUS_ADDRESS: keyring.address };
  const second = spawn(binary, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  second.stderr.on('data', (d) => (stderr += d));
  const code = await Promise.race([new Promise((r) => second.once('exit', r)), sleep(30_000).then(() => 'still running')]);
  if (code === 'still running') second.kill('SIGKILL');
  assert.equal(code, 0, stderr);
  assert.deepEqual(brask(), running, 'no second program stays');
  assert.deepEqual(snapshot(), before);
  assert.ok(existsSync(data('Logs', 'brask.log')), 'the running log was not rotated away');

  process.kill(running[0], 'SIGKILL');
  await app.stop().catch(() => {});
  app = await App.start(home, { bus: keyring.address });
  await app.waitFor(async () => (await texts(app, '.home-buttons button')).includes('+ New world'));
});
