// A keyring that does not answer: the window goes on drawing and answering while a credential call
// waits, and the call fails after its bound with the keychain's text.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { App, makeHome } from './driver.mjs';
import { startKeyring } from './keyring.mjs';
import { invoke } from './page_actions.mjs';

let home;
let keyring;
let app;

before(async () => {
  home = makeHome();
  keyring = await startKeyring(home);
  app = await App.start(home, { bus: keyring.address });
});

after(async () => {
  keyring?.resume();
  await app?.stop();
  await keyring?.stop();
  home?.remove();
});

test('a stopped keyring holds neither the window nor other calls, and its call fails after the bound', async () => {
  assert.deepEqual(await invoke(app, 'set_credentials', { name: 'Slow', username: 'u', password: 'p' }), { ok: null });
  assert.deepEqual(await invoke(app, 'credential_status', { name: 'Slow' }), { ok: true });
  keyring.pause();
  try {
    const seen = await app.executeAsync(
      `const done = arguments[arguments.length - 1];
       const started = performance.now();
       let frames = 0;
       const count = () => { frames++; requestAnimationFrame(count); };
       requestAnimationFrame(count);
       const status = window.__brask.invoke('credential_status', { name: 'Slow' }).then(
         (ok) => ({ ok, after: performance.now() - started }),
         (err) => ({ err: String(err), after: performance.now() - started }));
       setTimeout(async () => {
         const asked = performance.now();
         await window.__brask.invoke('list_encodings', {});
         const other = performance.now() - asked;
         const framesBefore = frames;
         await new Promise((r) => setTimeout(r, 1000));
         const drawn = frames - framesBefore;
         done({ other, drawn, status: await status });
       }, 200);`,
      [],
    );
    // Not behind the keyring: well inside its 5 s bound, whatever the machine's load (228 ms was seen on
    // two starved cores).
    assert.ok(seen.other < 2500, `another call took ${seen.other} ms while the keyring waited`);
    assert.ok(seen.drawn > 0, 'the window drew no frame while the keyring waited');
    assert.equal(seen.status.err, 'keychain error: the keychain did not answer within 5 seconds');
    assert.ok(seen.status.after >= 4900, `the call failed after ${seen.status.after} ms`);
  } finally {
    keyring.resume();
  }
  assert.deepEqual(await invoke(app, 'credential_status', { name: 'Slow' }), { ok: true });
});
