import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { App, makeHome } from './driver.mjs';

const home = makeHome();
let app;

after(async () => {
  await app?.stop();
  home.remove();
});

test('the window opens at 1000 x 700, and a changed size is restored after a restart', async () => {
  app = await App.start(home);
  const first = await app.windowRect();
  assert.equal(first.width, 1000);
  assert.equal(first.height, 700);
  await app.setWindowRect({ width: 820, height: 610 });
  await app.waitFor(async () => {
    const r = await app.windowRect();
    return r.width === 820 && r.height === 610;
  });
  await app.stop();

  const saved = JSON.parse(readFileSync(join(home.dirs.XDG_CONFIG_HOME, 'brask', 'window-state.json'), 'utf8'));
  assert.equal(saved.main.width, 820);
  assert.equal(saved.main.height, 610);
  assert.equal(saved.main.maximized, false);
  assert.equal(saved.main.decorated, true);

  app = await App.start(home);
  const again = await app.windowRect();
  assert.equal(again.width, 820);
  assert.equal(again.height, 610);
  assert.equal(await app.execute('return document.title'), 'Brask');
});
