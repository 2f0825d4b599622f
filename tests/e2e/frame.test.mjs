import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { App, makeHome } from './driver.mjs';

let home;
let app;

before(async () => {
  home = makeHome();
  app = await App.start(home);
  await app.setTimeouts(30_000);
});

after(async () => {
  await app?.stop();
  home?.remove();
});

test('a sandboxed frame cannot reach the bridge', async () => {
  // The frame tries every road it has: the shell's handler directly (with and without a guessed
  // token) and the page's own bridge object.
  const frameScript = `
    const results = {};
    const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.brask;
    const attempt = (message) => handler
      ? handler.postMessage(message).then((v) => 'answered: ' + v, (e) => 'refused: ' + (e && e.message || e))
      : Promise.resolve('no handler');
    Promise.all([
      attempt({ name: 'shell:test_stream', args: '{"count":1,"channel":{"__channel":1}}' }),
      attempt({ token: '00000000-0000-4000-8000-000000000000', name: 'no_such_command', args: '{}' }),
    ]).then(([plain, guessed]) => {
      let parentBridge;
      try { parentBridge = typeof parent.__braskBridge; } catch (e) { parentBridge = 'blocked'; }
      parent.postMessage({ plain, guessed, own: typeof window.__braskBridge, parentBridge }, '*');
    });`;
  const result = await app.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.addEventListener('message', (e) => done(e.data), { once: true });
     const frame = document.createElement('iframe');
     frame.setAttribute('sandbox', 'allow-scripts');
     frame.srcdoc = '<script>' + arguments[0] + '<' + '/script>';
     document.body.append(frame);`,
    [frameScript],
  );
  for (const key of ['plain', 'guessed'])
    assert.ok(
      result[key] === 'no handler' || result[key] === 'refused: This bridge answers only the Brask page.',
      `${key}: ${result[key]}`,
    );
  assert.equal(result.own, 'undefined');
  assert.equal(result.parentBridge, 'blocked');
  // The top-level page itself is still answered.
  const ok = await app.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__brask.invoke('no_such_command').then(done, done);`,
  );
  assert.equal(ok, 'Command no_such_command not found');
});
