import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { appCsp, startHarness } from './page.mjs';

let harness;
before(async () => {
  harness = await startHarness({ policy: appCsp });
});
after(async () => harness?.stop());

const plugin = (id, extra = {}) => ({
  id, name: id, version: '1', bundled: false, targets: [], digest: 'd', capabilities: [], outputs: [], inputs: [],
  panel: { title: `${id} panel`, html: 'p.html', css: '', js: 'p.js' }, rules: {}, ...extra,
});

// A panel that records what reaches it into its own document, where the test reads it.
const recorder = `
  window.got = []; window.conn = [];
  client.plugin.onMessage(function (m) { got.push(m); });
  client.onConnection(function (c) { conn.push(c); });
`;

async function openPanels(plugins, files, fixture) {
  const page = await harness.open('panels');
  await page.evaluate(({ plugins, files, fixture }) => {
    window.__answers.list_plugins = { plugins, broken: [] };
    Object.assign(window.__panels.files, files);
    window.__panels.set(fixture);
  }, { plugins, files, fixture });
  return page;
}

const frameOf = async (page, id) => {
  const handle = await page.waitForSelector(`[data-host="${id}"] iframe.pluginFrame`);
  const frame = await handle.contentFrame();
  await frame.waitForFunction(() => window.client !== undefined && window.got !== undefined);
  return frame;
};
const sent = (page) => page.evaluate(() => window.__panels.sent);

describe('Plugin panel host', () => {
  it('builds a sealed document: only the runtime and the panel script run, strings and connection arrive', async () => {
    const page = await openPanels(
      [plugin('weather', { messages: { en: { greeting: 'Hello, {{name}}', only: 'English' }, fr: { frOnly: 'Bonjour' } } })],
      {
        'weather/p.html': '<p id="out"></p><script>window.inline = true</script><div onclick="x()"></div>',
        'weather/p.js': recorder + `window.atTop = client.t('greeting', { name: 'Ann' }); client.text('out', '<b>game</b>');`,
      },
      { hosts: ['weather'], connected: false },
    );
    const frame = await frameOf(page, 'weather');
    const iframe = page.locator('iframe.pluginFrame');
    assert.equal(await iframe.getAttribute('sandbox'), 'allow-scripts');
    assert.equal(await iframe.getAttribute('title'), 'weather');
    assert.equal(await frame.evaluate(() => window.atTop), 'Hello, Ann');
    assert.equal(await frame.evaluate(() => window.inline), undefined);
    assert.equal(await frame.evaluate(() => document.getElementById('out').innerHTML), '&lt;b&gt;game&lt;/b&gt;');
    assert.deepEqual(await frame.evaluate(() => [client.t('nothing'), client.t('frOnly'), client.t('only')]),
      ['nothing', 'plugin.weather.frOnly', 'English']);
    assert.equal(await frame.evaluate(() => location.origin), 'null');
    await frame.waitForFunction(() => conn.length === 1);
    assert.deepEqual(await frame.evaluate(() => window.conn), [false]);
    await page.evaluate(() => window.__panels.set({ connected: true }));
    await frame.waitForFunction(() => conn.length === 2);
    assert.deepEqual(await frame.evaluate(() => [window.conn, client.connected]), [[false, true], true]);
    const policy = await frame.evaluate(() => document.querySelector('meta[http-equiv]').content);
    assert.match(policy, /^default-src 'none'; script-src 'nonce-[0-9a-f]{32}'; style-src 'unsafe-inline'; img-src data:; font-src data:; form-action 'none'; base-uri 'none'$/);
    await page.close();
  });

  it('forwards objects and arrays up to 65,536 characters of JSON, and drops the rest', async () => {
    const page = await openPanels([plugin('p')], { 'p/p.html': '', 'p/p.js': recorder }, { hosts: ['p'] });
    const frame = await frameOf(page, 'p');
    await frame.evaluate(() => {
      const sized = (n) => ({ s: 'x'.repeat(n - 8) }); // {"s":""} is 8 characters
      client.plugin.send(sized(65536));
      client.plugin.send(sized(65537));
      client.plugin.send('a string');
      client.plugin.send(7);
      client.plugin.send(null);
      const cyclic = {}; cyclic.self = cyclic;
      client.plugin.send(cyclic);
      client.plugin.send([1, { when: new Date(0) }]);
      client.plugin.send({ last: true });
    });
    await page.waitForFunction(() => window.__panels.sent.some(([, b]) => b.last));
    const got = await sent(page);
    assert.deepEqual(got.map(([id, b]) => [id, Array.isArray(b) ? b : b.s ? b.s.length : b]), [
      ['p', 65528], ['p', [1, { when: '1970-01-01T00:00:00.000Z' }]], ['p', { last: true }],
    ]);
    await page.close();
  });

  it('posts each new message of its own plugin once, and none of another plugin\'s', async () => {
    const page = await openPanels([plugin('a'), plugin('b')], { 'a/p.html': '', 'a/p.js': recorder, 'b/p.html': '', 'b/p.js': recorder },
      { hosts: ['a', 'b'] });
    const [a, b] = [await frameOf(page, 'a'), await frameOf(page, 'b')];
    await page.evaluate(() => window.__panels.set({ pluginMessages: { a: { n: 1 } } }));
    await a.waitForFunction(() => got.length === 1);
    // A new map for b's event keeps a's entry as it was: a is not posted to again.
    await page.evaluate(() => window.__panels.set({ pluginMessages: { b: { n: 2 } } }));
    await b.waitForFunction(() => got.length === 1);
    await page.evaluate(() => window.__panels.set({ pluginMessages: { a: { n: 3 } } }));
    await a.waitForFunction(() => got.length === 2);
    assert.deepEqual(await a.evaluate(() => got), [{ n: 1 }, { n: 3 }]);
    assert.deepEqual(await b.evaluate(() => got), [{ n: 2 }]);
    await page.close();
  });

  it('ignores forged messages and envelopes from a sibling panel, and files every message under its own plugin', async () => {
    const page = await openPanels([plugin('hostile'), plugin('victim')],
      { 'hostile/p.html': '', 'hostile/p.js': recorder, 'victim/p.html': '', 'victim/p.js': recorder },
      { hosts: ['hostile', 'victim'], connected: true });
    const [hostile, victim] = [await frameOf(page, 'hostile'), await frameOf(page, 'victim')];
    await victim.waitForFunction(() => client.connected === true);
    await hostile.evaluate(() => {
      const target = parent.frames[1];
      target.postMessage({ forged: true }, '*');
      target.postMessage({ __braskEnv: { vars: { '--brask-text': 'red' }, connected: false, messages: { k: 'pwned' } } }, '*');
      let blocked = false;
      try { void target.document; } catch { blocked = true; }
      window.siblingBlocked = blocked;
      client.plugin.send({ plugin: 'victim', body: 'do it' });
      parent.postMessage({ sent: 'by parent.postMessage' }, '*');
    });
    await page.waitForFunction(() => window.__panels.sent.length === 2);
    // A round trip through the victim's own queue: anything forged would have arrived before this.
    await page.evaluate(() => window.__panels.set({ pluginMessages: { victim: { real: 1 } } }));
    await victim.waitForFunction(() => got.length > 0);
    assert.deepEqual(await victim.evaluate(() => [got, conn, client.connected, client.t('k')]),
      [[{ real: 1 }], [false, true], true, 'k']);
    assert.equal(await hostile.evaluate(() => window.siblingBlocked), true);
    assert.deepEqual((await sent(page)).map(([id]) => id), ['hostile', 'hostile']);
    await page.close();
  });

  it('loads a data: font while storage, fetch and the parent page stay out of reach', async () => {
    const font = readFileSync('/usr/share/fonts/truetype/dejavu/DejaVuSans-ExtraLight.ttf').toString('base64');
    const page = await openPanels([plugin('p', { panel: { title: 'P', html: 'p.html', css: 'p.css', js: 'p.js' } })], {
      'p/p.html': '<span id="t" style="font-family: Panel">Aa</span>',
      'p/p.css': `@font-face { font-family: Panel; src: url(data:font/ttf;base64,${font}); }`,
      'p/p.js': recorder + `window.violations = []; document.addEventListener('securitypolicyviolation', function (e) { violations.push(e.violatedDirective); });`,
    }, { hosts: ['p'] });
    const frame = await frameOf(page, 'p');
    const result = await frame.evaluate(async () => {
      await document.fonts.load('16px Panel');
      const tries = {};
      for (const [name, run] of Object.entries({
        storage: () => localStorage.getItem('x'),
        fetch: () => fetch(location.href.startsWith('about') ? 'http://127.0.0.1:1/' : '/'),
        parentDocument: () => parent.document.title,
        bridge: () => parent.__braskBridge.call('list_plugins', '{}'),
      })) {
        try { await run(); tries[name] = 'reached'; } catch { tries[name] = 'refused'; }
      }
      return { font: document.fonts.check('16px Panel'), tries, violations: window.violations };
    });
    assert.equal(result.font, true);
    assert.deepEqual(result.tries, { storage: 'refused', fetch: 'refused', parentDocument: 'refused', bridge: 'refused' });
    assert.ok(!result.violations.includes('font-src'), result.violations.join());
    await page.close();
  });

  it('loads nothing a meta refresh points at but the page\'s own address, and reaches no outside server', async () => {
    const requests = [];
    const outside = createServer((req, res) => {
      requests.push(req.url);
      res.writeHead(200, { 'Content-Type': 'text/html' }).end('<p id="state">replaced</p>');
    });
    await new Promise((resolve) => outside.listen(0, '127.0.0.1', resolve));
    try {
      const replaced = encodeURIComponent('<p id="state">replaced</p>');
      const kept = `document.getElementById('state').textContent = 'kept';`;
      const refreshTo = (url) => `<meta http-equiv="refresh" content="0;url=${url}"><p id="state">ready</p>`;
      // The page's own address is the one place a frame may go: it shows that the refreshes do fire.
      const own = `${harness.url}refreshed.html`;
      const cases = {
        web: refreshTo(`http://127.0.0.1:${outside.address().port}/refresh`),
        data: refreshTo(`data:text/html,${replaced}`),
        script: refreshTo("javascript:document.getElementById('state').textContent='replaced'"),
        blob: '<p id="state">ready</p>',
        own: refreshTo(own),
      };
      const files = {};
      for (const [id, html] of Object.entries(cases)) {
        files[`${id}/p.html`] = html;
        files[`${id}/p.js`] = kept;
      }
      files['blob/p.js'] = kept + `
        const refresh = document.createElement('meta');
        refresh.httpEquiv = 'refresh';
        refresh.content = '0;url=' + URL.createObjectURL(new Blob([decodeURIComponent('${replaced}')], { type: 'text/html' }));
        document.head.append(refresh);`;
      const ids = Object.keys(cases);
      const page = await openPanels(ids.map((id) => plugin(id)), files, { hosts: ids });
      const frames = {};
      for (const id of ids) frames[id] = await (await page.waitForSelector(`[data-host="${id}"] iframe.pluginFrame`)).contentFrame();
      await page.waitForFunction(() => document.querySelectorAll('iframe.pluginFrame').length === 5);
      // Chromium answers the page's frame-src with an error page in the frame: the target never loads.
      const outcome = () => Object.fromEntries(ids.map((id) => {
        const url = frames[id].url();
        return [id, url === 'about:srcdoc' ? 'stayed' : url.startsWith('chrome-error:') ? 'error page' : url];
      }));
      const settled = { web: 'error page', data: 'error page', script: 'stayed', blob: 'error page', own };
      const deadline = Date.now() + 30_000;
      while (JSON.stringify(outcome()) !== JSON.stringify(settled) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
      assert.deepEqual(outcome(), settled);
      assert.equal(await frames.script.evaluate(() => document.getElementById('state').textContent), 'kept');
      assert.deepEqual(requests, []);
      await page.close();
    } finally {
      outside.closeAllConnections();
      await new Promise((resolve) => outside.close(resolve));
    }
  });

  it('shows why it has nothing to draw', async () => {
    const cases = [
      ['gone', [], 'That plugin is no longer installed.'],
      ['bare', [plugin('bare', { panel: null })], 'This plugin has nothing to draw. What it brought is listed in Settings.'],
      ['broken', [plugin('broken')], "That plugin's panel could not be loaded: That file is not part of that plugin."],
    ];
    for (const [id, plugins, text] of cases) {
      const page = await openPanels(plugins, { 'broken/p.html': '<p>x</p>' }, { hosts: [id] });
      await page.waitForSelector(`[data-host="${id}"] .panel-hint`);
      assert.equal(await page.locator(`[data-host="${id}"]`).textContent(), text);
      await page.close();
    }
  });

  it('changes the theme without reloading, escapes "<" in the theme, and reloads for new panel contents', async () => {
    const page = await harness.open('panels');
    await page.evaluate((p) => {
      document.documentElement.style.setProperty('--brask-font', '"Evil</style><script>window.escaped = false</script>"');
      window.__answers.list_plugins = { plugins: [p], broken: [] };
      Object.assign(window.__panels.files, { 'p/p.html': '<i>old</i>', 'p/p.js': 'window.got = []; window.loadedAt = Math.random();' });
      window.__panels.set({ hosts: ['p'] });
    }, plugin('p'));
    let frame = await frameOf(page, 'p');
    const marker = await frame.evaluate(() => window.loadedAt);
    assert.match(await page.locator('iframe.pluginFrame').getAttribute('srcdoc'), /--brask-font: "Evil\\3c \/style>\\3c script>/);
    assert.deepEqual(await frame.evaluate(() => [document.querySelectorAll('style').length, window.escaped]), [1, undefined]);

    await page.evaluate(() => {
      document.documentElement.style.setProperty('--brask-text', 'rgb(1, 2, 3)');
      window.__panels.set({ themeKey: 'light' });
    });
    await frame.waitForFunction(() => document.documentElement.style.getPropertyValue('--brask-text') === 'rgb(1, 2, 3)');
    assert.equal(await frame.evaluate(() => window.loadedAt), marker);

    // Saved elsewhere: a new digest reaches the page's list when any view loads it again.
    await page.evaluate((p) => {
      window.__panels.files['p/p.html'] = '<i>new</i>';
      window.__answers.list_plugins = { plugins: [{ ...p, digest: 'd2' }], broken: [] };
      window.__panels.set({ hosts: ['p', 'other'] });
    }, plugin('p'));
    await page.waitForFunction(() => document.querySelector('[data-host=p] iframe')?.getAttribute('srcdoc')?.includes('<i>new</i>'));
    frame = await frameOf(page, 'p');
    assert.notEqual(await frame.evaluate(() => window.loadedAt), marker);
    await page.close();
  });
});
