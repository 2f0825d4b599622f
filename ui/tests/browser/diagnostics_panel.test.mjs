// The diagnostics plugin's panel script in chromium, inside a sandboxed frame built like a plugin
// panel's document (its own inline scripts only, by nonce; opaque origin), with the test page
// answering as the plugin's Lua would.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const folder = fileURLToPath(new URL('../../../plugins/diagnostics/', import.meta.url));
const read = (name) => readFile(folder + name, 'utf8');

// The panel runtime `window.client`: sends go to the embedding page, envelopes carry the
// connection state and messages, everything else goes to the panel's handlers.
const runtime = (messages) => `(function () {
  var handlers = [], listeners = [], strings = ${JSON.stringify(messages).replace(/</g, '\\u003C')};
  var client = window.client = {
    connected: false,
    plugin: {
      send: function (v) { parent.postMessage(v, '*'); },
      onMessage: function (f) { handlers.push(f); },
    },
    onConnection: function (f) { listeners.push(f); f(client.connected); },
    t: function (key, values) {
      var s = Object.prototype.hasOwnProperty.call(strings, key) ? strings[key] : key;
      if (values) for (var n in values) s = s.split('{{' + n + '}}').join(String(values[n]));
      return s;
    },
    text: function (el, v) {
      if (typeof el === 'string') el = document.getElementById(el);
      if (el) el.textContent = v == null ? '' : String(v);
    },
  };
  window.addEventListener('message', function (e) {
    var d = e.data;
    if (d && typeof d === 'object' && d.__braskEnv) {
      var env = d.__braskEnv;
      if (env.messages) strings = env.messages;
      if (env.connected !== client.connected) {
        client.connected = env.connected;
        listeners.forEach(function (f) { try { f(env.connected); } catch (x) { console.error(x); } });
      }
      return;
    }
    handlers.forEach(function (f) { try { f(d); } catch (x) { console.error(x); } });
  });
})();`;

async function panelDocument() {
  const [html, css, js, en] = await Promise.all([read('panel.html'), read('panel.css'), read('panel.js'), read('locales/en.json')]);
  const nonce = 'n0nce0123456789abcdef0123456789ab';
  const policy = [
    "default-src 'none'", `script-src 'nonce-${nonce}'`, "style-src 'unsafe-inline'", 'img-src data:', 'font-src data:',
    "form-action 'none'", "base-uri 'none'",
  ].join('; ');
  return `<!doctype html><html><head><meta charset="utf-8"><meta http-equiv="Content-Security-Policy" content="${policy}">` +
    `<style>${css}</style></head><body>${html}<script nonce="${nonce}">${runtime(JSON.parse(en))}</script>` +
    `<script nonce="${nonce}">${js}</script></body></html>`;
}

// What the plugin's Lua answers: at most 50 records after the asked number, and whether more wait.
function answer(ring, after) {
  const newer = ring.filter((r) => r.seq > after);
  return { after, records: newer.slice(0, 50), more: newer.length > 50 };
}

const record = (seq, msg = `event ${seq}`) => ({ seq, at: seq * 10, level: seq % 7 ? 'INFO' : 'WARN', target: 'brask::net', msg, repeats: 1, fields: { port: String(seq) } });

let browser;
before(async () => {
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
});
after(async () => browser?.close());

async function openPanel() {
  const page = await browser.newPage();
  // Playwright's 30 s of the wall clock for a wait, which a starved machine can spend: it only ends a hang.
  page.setDefaultTimeout(300_000);
  await page.clock.install({ time: Date.parse('2026-01-01T00:00:00Z') });
  await page.clock.pauseAt(Date.parse('2026-01-01T00:01:00Z'));
  await page.setContent('<!doctype html><html><body></body></html>');
  await page.evaluate((doc) => {
    window.asks = [];
    const frame = document.createElement('iframe');
    frame.setAttribute('sandbox', 'allow-scripts');
    frame.srcdoc = doc;
    window.addEventListener('message', (e) => { if (e.source === frame.contentWindow) window.asks.push(e.data); });
    window.post = (v) => frame.contentWindow.postMessage(v, '*');
    window.loaded = new Promise((resolve) => frame.addEventListener('load', resolve));
    document.body.appendChild(frame);
  }, await panelDocument());
  await page.evaluate(() => window.loaded);
  const frame = page.frames()[1];
  return {
    page,
    frame,
    asks: () => page.evaluate(() => window.asks),
    post: (v) => page.evaluate((m) => window.post(m), v),
    connected: (on) => page.evaluate((c) => window.post({ __braskEnv: { vars: {}, connected: c } }), on),
    waitAsks: (n) => page.waitForFunction((count) => window.asks.length >= count, n),
    rows: () => frame.evaluate(() => [...document.querySelectorAll('#rows tr')].map((r) => Number(r.dataset.seq))),
    status: () => frame.evaluate(() => document.getElementById('status').textContent),
  };
}

describe('Diagnostics panel', () => {
  it('asks only while connected, pages at once while more wait, then once a second, keeping 500 rows', async () => {
    const p = await openPanel();
    const ring = Array.from({ length: 700 }, (_, i) => record(i + 1));
    assert.equal(await p.status(), 'Not connected. Events show here while a session is connected.');
    assert.deepEqual(await p.asks(), [], 'nothing is asked before the session is connected');

    await p.connected(true);
    await p.waitAsks(1);
    assert.deepEqual((await p.asks())[0], { after: 0 });
    // 700 records: thirteen full pages at once, then the fourteenth says nothing more waits.
    for (let i = 0; i < 14; i++) {
      const asked = (await p.asks())[i];
      await p.post(answer(ring, asked.after));
      if (i < 13) await p.waitAsks(i + 2);
    }
    await p.frame.waitForFunction(() => document.querySelectorAll('#rows tr').length === 500);
    const rows = await p.rows();
    assert.equal(rows[0], 201);
    assert.equal(rows[499], 700);
    assert.equal(new Set(rows).size, 500, 'no record twice');
    assert.equal((await p.asks()).length, 14, 'no further ask until a second has passed');
    await p.page.clock.runFor(1000);
    await p.waitAsks(15);
    assert.deepEqual((await p.asks())[14], { after: 700 });

    // An answer to another request changes nothing; the awaited one still counts.
    await p.post({ after: 3, records: [record(900)], more: false });
    await p.post({ after: 700, records: [record(701, '<img src=x onerror="parent.postMessage(1,\'*\')">')], more: false });
    await p.frame.waitForFunction(() => document.querySelectorAll('#rows tr').length === 500 &&
      document.querySelector('#rows tr:last-child').dataset.seq === '701');
    const last = await p.frame.evaluate(() => {
      const row = document.querySelector('#rows tr:last-child');
      return { text: row.querySelector('.message').firstChild.textContent, images: document.querySelectorAll('img').length };
    });
    assert.deepEqual(last, { text: '<img src=x onerror="parent.postMessage(1,\'*\')">', images: 0 }, 'text stays text');
    assert.equal((await p.rows())[0], 202);

    // Disconnected: asks stop, however long it waits.
    await p.connected(false);
    await p.frame.waitForFunction(() => document.getElementById('status').textContent.startsWith('Not connected'));
    const asked = (await p.asks()).length;
    await p.page.clock.runFor(10_000);
    assert.equal((await p.asks()).length, asked);
    await p.page.close();
  });

  it('asks again when an answer never comes, and reads an empty page as no records', async () => {
    const p = await openPanel();
    await p.connected(true);
    await p.waitAsks(1);
    await p.page.clock.runFor(5000);
    await p.waitAsks(2);
    assert.deepEqual((await p.asks())[1], { after: 0 });
    // An empty Lua list crosses as an empty object.
    await p.post({ after: 0, records: {}, more: false });
    await p.frame.waitForFunction(() => document.getElementById('status').textContent === 'No events yet.');
    await p.page.clock.runFor(1000);
    await p.waitAsks(3);
    await p.page.close();
  });
});
