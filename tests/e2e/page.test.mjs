import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { App, makeHome } from './driver.mjs';

let home;
let app;

before(async () => {
  home = makeHome();
  app = await App.start(home);
});

after(async () => {
  await app?.stop();
  home?.remove();
});

test('the page loads from the app origin with no policy violation', async () => {
  assert.equal(await app.execute('return location.href'), 'brask://app/index.html');
  // The page has rendered and made its first calls.
  await app.waitFor(() => app.execute('return document.getElementById("root").childElementCount > 0'));
  await new Promise((r) => setTimeout(r, 1000));
  assert.deepEqual(await app.execute('return window.__braskCspViolations.slice()'), []);
  // The policy is in force and the listener sees it: an image from another site is refused.
  await app.execute('const i = new Image(); i.src = "https://example.com/x.png"; document.body.append(i);');
  await app.waitFor(() => app.execute('return window.__braskCspViolations.length > 0'));
  const [violation] = await app.execute('return window.__braskCspViolations.slice()');
  assert.match(violation, /^img-src https:\/\/example\.com/);
});

test('a command call travels to the back end and back', async () => {
  const invoke = (name, args) =>
    app.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__brask.invoke(arguments[0], arguments[1]).then((ok) => done({ ok }), (err) => done({ err }));`,
      [name, args],
    );
  assert.deepEqual(await invoke('no_such_command', {}), { err: 'Command no_such_command not found' });
  // The shell's own calls read their arguments the same way.
  assert.deepEqual(await invoke('plugin:dialog|message', { kind: 'fatal', message: 'x' }), {
    err: 'invalid args `kind` for command `plugin:dialog|message`: expected "info", "warning" or "error"',
  });
  // The program runs with BRASK_LOG set, so the environment's filter is in charge.
  assert.deepEqual(await invoke('log_level_is_ours', {}), { ok: false });
});

test('a link to another site does not take the page away', async () => {
  await app.execute('location.href = "https://example.com/";');
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(await app.execute('return location.href'), 'brask://app/index.html');
});
