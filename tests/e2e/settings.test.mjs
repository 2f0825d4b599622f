import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { App, makeHome } from './driver.mjs';
import { clickText, fieldValue, fill, texts, waitForNone, waitForText } from './page_actions.mjs';

let home;
let app;

before(() => {
  home = makeHome();
});

after(async () => {
  await app?.stop();
  home?.remove();
});

const settingsFile = () => join(home.dirs.HOME, 'Documents', 'Brask', 'settings.json');
const rootColour = () => app.execute('return getComputedStyle(document.documentElement).getPropertyValue("--brask-bg").trim()');

async function openSettings() {
  await app.waitFor(async () => (await texts(app, '.home-header button')).includes('Settings'));
  await clickText(app, '.home-header button', 'Settings');
  await waitForText(app, '.modal-title', 'Settings');
}

test('settings changed and saved survive a restart', async () => {
  app = await App.start(home);
  await openSettings();
  await fill(app, 'Max speedwalk steps', '777');
  await clickText(app, '.modal-tabs button', 'Appearance');
  await fill(app, 'Theme', 'light');
  await clickText(app, '.modal-actions button', 'Save');
  await waitForNone(app, '.modal-title');
  const stored = JSON.parse(readFileSync(settingsFile(), 'utf8'));
  assert.deepEqual([stored.speedwalk_cap, stored.theme], [777, 'light']);
  await app.stop();

  app = await App.start(home);
  await app.waitFor(async () => (await rootColour()) === '#ffffff');
  await openSettings();
  assert.equal(await fieldValue(app, 'Max speedwalk steps'), '777');
  await clickText(app, '.modal-actions button', 'Cancel');
  await app.stop();
  app = null;
});

test('a settings file that cannot be written shows the error and keeps the dialog open', async () => {
  rmSync(settingsFile(), { force: true });
  mkdirSync(settingsFile());
  app = await App.start(home);
  await openSettings();
  await fill(app, 'Max stacked commands per line', '55');
  await clickText(app, '.modal-actions button', 'Save');
  await app.waitFor(async () => (await texts(app, '[role=alert]')).length > 0);
  const [error] = await texts(app, '[role=alert]');
  assert.match(error, /settings\.json/);
  assert.deepEqual(await texts(app, '.modal-title'), ['Settings']);
  assert.equal(await fieldValue(app, 'Max stacked commands per line'), '55');
});
