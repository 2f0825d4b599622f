// One program run per test file: a home of its own, an optional loopback game server, and whatever the
// test puts in the home before the program starts; all of it stopped and removed after the file's tests.
import { chmodSync, mkdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { after, before } from 'node:test';
import { App, makeHome } from './driver.mjs';
import { Game } from './game.mjs';

// `game` is the game server's script; `prepare(home)` runs before the program starts; `env()`, asked
// after it, gives more variables for the program. The returned object holds `home`, `game` and `app`
// once the file's tests run.
export function startsProgram({ game: script, prepare, env } = {}) {
  const run = {};
  before(async () => {
    run.home = makeHome();
    await prepare?.(run.home);
    if (script) run.game = await Game.start(script);
    run.app = await App.start(run.home, { env: env?.() ?? {} });
    await run.app.setTimeouts(60_000);
  });
  after(async () => {
    // What the program said of itself (its own notes, the sanitisers' reports) tells a failure on a
    // machine nobody can look at.
    const said = (run.app?.stderr() ?? '').split('\n').filter((l) => /^brask:|Sanitizer|runtime error/.test(l));
    if (said.length) process.stderr.write(`${said.slice(-40).join('\n')}\n`);
    await run.app?.stop();
    run.game?.stop();
    run.home?.remove();
  });
  return run;
}

// A game that greets and then waits, for tests that only need a live connection.
export const greetingGame = { steps: [{ line: 'Welcome.' }, { expect: 'never sent', within_ms: 600000 }] };

// First steps of a game that speaks GMCP: the map and the vitals take their places on its first message.
export const speaksGmcp = [{ will: 'gmcp' }, { gmcp: 'Core.Ping' }];

// A local web server that answers every request with `body` and records its path, for showing that
// nothing reached it.
export async function recordingServer(body = 'reached', type = 'text/plain') {
  const requests = [];
  const server = createServer((req, res) => {
    requests.push(req.url);
    res.writeHead(200, { 'content-type': type }).end(body);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return {
    requests,
    port: server.address().port,
    close: () => {
      server.closeAllConnections();
      return new Promise((r) => server.close(r));
    },
  };
}

// The desktop's URL opener, replaced through the test's own mimeapps.list by a script that records.
export function installStubOpener(home) {
  const script = join(home.dirs.HOME, 'open-stub.sh');
  // Beside each address, the WebKit and JavaScriptCore switches the opener was started with (opened-env.txt).
  writeFileSync(
    script,
    `#!/bin/sh\nprintf '%s\\n' "$1" >> '${join(home.dirs.HOME, 'opened.txt')}'\n` +
      `env | grep -e '^WEBKIT_DISABLE_' -e '^JSC_' >> '${join(home.dirs.HOME, 'opened-env.txt')}'\n`,
  );
  chmodSync(script, 0o755);
  const apps = join(home.dirs.XDG_DATA_HOME, 'applications');
  mkdirSync(apps, { recursive: true });
  writeFileSync(join(apps, 'brask-stub-opener.desktop'),
    `[Desktop Entry]\nType=Application\nName=Stub opener\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n`);
  writeFileSync(join(home.dirs.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=brask-stub-opener.desktop\nx-scheme-handler/https=brask-stub-opener.desktop\n');
}
