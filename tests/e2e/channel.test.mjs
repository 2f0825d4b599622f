import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { App, makeHome } from './driver.mjs';
import { reloadPage } from './page_actions.mjs';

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

// Streams `count` numbered messages from a back-end thread; the page records them and the end.
const stream = (count) =>
  app.executeAsync(
    `const done = arguments[arguments.length - 1];
     const got = [];
     const ch = new window.__brask.Channel((m) => got.push(m.n));
     ch.onend = () => done({ got, ended: true });
     window.__brask.invoke('shell:test_stream', { count: arguments[0], channel: ch })
       .catch((err) => done({ err }));`,
    [count],
  );

test('an event channel delivers every message in order, then its end mark', async () => {
  const result = await stream(2000);
  assert.equal(result.err, undefined);
  assert.equal(result.ended, true);
  assert.deepEqual(result.got, Array.from({ length: 2000 }, (_, i) => i));
});

test('a channel with no messages still ends', async () => {
  assert.deepEqual(await stream(0), { got: [], ended: true });
});

test('messages for a page that reloaded are dropped and the bridge carries on', async () => {
  await reloadPage(app, `window.__brask.invoke('shell:test_stream', { count: 50000, channel: new window.__brask.Channel() })`);
  const result = await stream(10);
  assert.deepEqual(result, { got: [...Array(10).keys()], ended: true });
});
