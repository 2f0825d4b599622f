// A panel's links that ask the web view to open connections on its own (preconnect, DNS prefetch,
// prefetch), in its HTML and added by its script, to loopback listeners that count what arrives: nothing
// does, while the page's own roads out (the catalogue, the bug report, outside links) still work.
import assert from 'node:assert/strict';
import { createSocket } from 'node:dgram';
import { existsSync, readFileSync } from 'node:fs';
import { createServer as createHttpServer } from 'node:http';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { sleep } from './driver.mjs';
import { greetingGame, installStubOpener, startsProgram } from './fixture.mjs';
import { approveAll, clickText, fill, inFrame, invoke, openPluginPanel, openWorld, reloadPage, waitForText, writePlugin } from './page_actions.mjs';

// One TCP listener and one UDP socket on the same loopback port, per road.
async function listener() {
  const counts = { accepted: 0, datagrams: 0 };
  const tcp = createServer((socket) => {
    counts.accepted += 1;
    socket.destroy();
  });
  await new Promise((r) => tcp.listen(0, '127.0.0.1', r));
  const port = tcp.address().port;
  const udp = createSocket('udp4');
  udp.on('message', () => (counts.datagrams += 1));
  await new Promise((r, fail) => {
    udp.once('error', fail);
    udp.bind(port, '127.0.0.1', r);
  });
  return { port, counts, close: () => Promise.all([new Promise((r) => tcp.close(r)), new Promise((r) => udp.close(r))]) };
}

// The kinds of link, each written into the panel's HTML and added again by its script, to a listener
// of its own. "probe.localhost" names resolve to loopback without a name server.
const roads = [
  ['preconnect', 'http://127.0.0.1:PORT'],
  ['preconnect', 'https://127.0.0.1:PORT'],
  ['preconnect', 'http://probe.localhost:PORT'],
  ['preconnect', 'https://probe.localhost:PORT'],
  ['preconnect', '//127.0.0.1:PORT'],
  ['dns-prefetch', 'http://probe.localhost:PORT'],
  ['prefetch', 'http://127.0.0.1:PORT/prefetched'],
  ['preload', 'http://127.0.0.1:PORT/preloaded'],
];

const opened = () => join(run.home.dirs.HOME, 'opened.txt');
const openedUrls = () => (existsSync(opened()) ? readFileSync(opened(), 'utf8').split('\n').filter(Boolean) : []);

const listeners = [];
let report;
const reports = [];
const run = startsProgram({
  game: greetingGame,
  prepare: async (home) => {
    installStubOpener(home);
    const links = [];
    for (const [rel, href] of roads) {
      for (const where of ['html', 'script']) {
        const l = await listener();
        listeners.push({ rel, href, where, ...l });
        links.push({ rel, href: href.replace('PORT', String(l.port)), where });
      }
    }
    const html = links
      .filter((l) => l.where === 'html')
      .map((l) => `<link rel="${l.rel}" href="${l.href}"${l.rel === 'preload' ? ' as="fetch" crossorigin' : ''}>`)
      .join('\n');
    const added = JSON.stringify(links.filter((l) => l.where === 'script'));
    writePlugin(home, 'prober', {
      html: `${html}\n<p id="state">ready</p>`,
      js: `for (const l of ${added}) {
        const link = document.createElement('link');
        link.rel = l.rel;
        link.href = l.href;
        if (l.rel === 'preload') { link.as = 'fetch'; link.crossOrigin = 'anonymous'; }
        document.head.append(link);
      }
      document.getElementById('state').textContent = 'probed';`,
    });
    report = createHttpServer((req, res) => {
      reports.push(req.url);
      req.resume();
      req.on('end', () => res.writeHead(201, { 'content-type': 'application/json' }).end('{"url":"https://issues.brask.invalid/7"}'));
    });
    await new Promise((r) => report.listen(0, '127.0.0.1', r));
  },
  env: () => ({ BRASK_REPORT_URL: `http://127.0.0.1:${report.address().port}/report` }),
});
after(async () => {
  for (const l of listeners) await l.close();
  await new Promise((r) => report?.close(r));
});

test('links in a panel open no connection anywhere; the page still reaches out through the back end and the desktop', async () => {
  const { app, game } = run;
  assert.deepEqual(await approveAll(app, { name: 'Probe', host: '127.0.0.1', port: game.port }), { ok: null });
  await reloadPage(app);
  await openWorld(app, 'Probe');
  await openPluginPanel(app, 'prober');
  await app.waitFor(() => inFrame(app, 'prober', 'return document.getElementById("state")?.textContent === "probed"'));
  // Preconnects are fire and forget: give them well over the time a loopback connection takes.
  await sleep(3000);
  const reached = listeners.filter((l) => l.counts.accepted || l.counts.datagrams).map((l) => `${l.rel} ${l.href} (${l.where}): ${JSON.stringify(l.counts)}`);
  assert.deepEqual(reached, []);

  // The page's own roads: the catalogue answers, a report is filed, the donation link opens outside.
  const catalog = await invoke(app, 'catalog');
  assert.ok(Array.isArray(catalog.ok), JSON.stringify(catalog));
  await app.execute('document.querySelector(\'button[aria-label="Report a Bug"]\').click()');
  await waitForText(app, '.modal-title', 'Report a Bug');
  await fill(app, 'Title', 'Sealed');
  await fill(app, 'What happened', 'Nothing left the panel.');
  await clickText(app, '.modal-actions button', 'Send report');
  await waitForText(app, '.report-filed a', 'https://issues.brask.invalid/7');
  assert.deepEqual(reports, ['/report']);
  await clickText(app, '.modal-actions button', 'Done');
  await app.click(await app.findElement('a.icon-button[href^="https://donate"]'));
  await app.waitFor(() => openedUrls().length > 0);
  assert.deepEqual(openedUrls(), ['https://donate.brask.invalid/']);
});
