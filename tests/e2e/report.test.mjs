// The bug report in the real window, sent to a local report service named by BRASK_REPORT_URL.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { App, makeHome } from './driver.mjs';
import { clickText, fieldValue, fill, waitForText } from './page_actions.mjs';

let home;
let app;
let service;
const received = [];
const answers = [
  [429, { error: 'slow down' }],
  [201, { url: 'https://issues.brask.invalid/42' }],
];

// A desktop browser that only writes down what it was asked to open.
function fakeBrowser(dirs) {
  const opened = join(dirs.HOME, 'opened.txt');
  const script = join(dirs.HOME, 'browser.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(script, 0o755);
  mkdirSync(join(dirs.XDG_DATA_HOME, 'applications'), { recursive: true });
  writeFileSync(
    join(dirs.XDG_DATA_HOME, 'applications', 'fake-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake browser\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
  );
  writeFileSync(
    join(dirs.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\nx-scheme-handler/http=fake-browser.desktop\n',
  );
  return opened;
}

before(async () => {
  home = makeHome();
  service = createServer((req, res) => {
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      received.push({ method: req.method, url: req.url, headers: req.headers, body });
      const [status, reply] = answers[Math.min(received.length - 1, answers.length - 1)];
      res.writeHead(status, { 'content-type': 'application/json' });
      res.end(JSON.stringify(reply));
    });
  });
  await new Promise((resolve) => service.listen(0, '127.0.0.1', resolve));
});

after(async () => {
  await app?.stop();
  await new Promise((resolve) => service?.close(resolve));
  home?.remove();
});

test('a report carries the log it showed, keeps what was typed after a refusal, and its link opens outside', async () => {
  const opened = fakeBrowser(home.dirs);
  app = await App.start(home, {
    env: { BRASK_REPORT_URL: `http://127.0.0.1:${service.address().port}/report`, BRASK_LOG: 'brask=info' },
  });
  await app.waitFor(() => app.execute('return !!document.querySelector(\'button[aria-label="Report a Bug"]\')'));
  await app.click('button[aria-label="Report a Bug"]');
  await waitForText(app, '.modal-title', 'Report a Bug');
  const logSwitch = 'input[aria-label="Include the diagnostic log (shown below before it goes anywhere)"]';
  await app.waitFor(() => app.execute(`return !!document.querySelector('${logSwitch}')`));
  await app.execute(`document.querySelector('${logSwitch}').click()`);
  await app.waitFor(() => app.execute("return !!document.querySelector('pre.report-log')"));
  const preview = await app.execute("return document.querySelector('pre.report-log').textContent");
  assert.match(preview, /log opened/);

  await fill(app, 'Title', 'The map forgets rooms');
  await fill(app, 'What happened', 'I walked north twice and the second room was gone.');
  await clickText(app, '.modal-actions button', 'Send report');
  await waitForText(app, '.modal .error', 'Too many reports from here right now. Wait a while and try again.');
  assert.equal(await fieldValue(app, 'Title'), 'The map forgets rooms');
  assert.equal(await fieldValue(app, 'What happened'), 'I walked north twice and the second room was gone.');

  await clickText(app, '.modal-actions button', 'Send report');
  await waitForText(app, '.report-filed a', 'https://issues.brask.invalid/42');
  assert.equal(received.length, 2);
  for (const request of received) {
    assert.equal(request.method, 'POST');
    assert.equal(request.url, '/report');
    assert.equal(request.headers['content-type'], 'application/json');
    assert.equal(request.headers['user-agent'], undefined);
    const report = JSON.parse(request.body);
    assert.deepEqual(Object.keys(report), ['title', 'body', 'version', 'os', 'log']);
    assert.equal(report.title, 'The map forgets rooms');
    // Exactly what the preview showed, although the dialog has logged more since.
    assert.equal(report.log, preview);
  }

  await app.click('.report-filed a');
  await app.waitFor(() => existsSync(opened) && readFileSync(opened, 'utf8').includes('https://issues.brask.invalid/42'));
  // The page itself stays where it was.
  assert.equal(await app.execute('return location.protocol'), 'brask:');
});
