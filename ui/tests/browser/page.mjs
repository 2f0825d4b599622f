// Builds the page harness with Vite, serves it on 127.0.0.1 under the app's content-security policy and
// opens it in Debian's chromium.
import { createServer } from 'node:http';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { existsSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import react from '@vitejs/plugin-react';
import { chromium } from 'playwright-core';

const here = fileURLToPath(new URL('.', import.meta.url));
export const csp =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self'";
// The app's own policy, as the shell serves it: a plugin panel's srcdoc frame inherits it, and the
// stricter harness policy above would block every panel script.
export const appCsp = readFileSync(join(here, '../../../src/shell/page.csp'), 'utf8').trim();
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json' };

// Playwright gives up on a wait or an action after 30 s of the wall clock, which a starved machine was seen
// to spend opening one page: the limit only ends a hang.
export function patient(page) {
  page.setDefaultTimeout(300_000);
  return page;
}

export async function buildHarness(outDir, { minify = false } = {}) {
  await build({
    root: join(here, 'harness'),
    configFile: false,
    logLevel: 'warn',
    base: './',
    plugins: [react()],
    // Components keep their names when minified: the render counts find them by name.
    esbuild: { keepNames: true },
    build: { outDir, emptyOutDir: true, target: 'es2022', minify },
  });
}

// A harness built once for a whole run (build-harness.mjs, named by BRASK_HARNESS_DIR) serves every
// test file: building it per file cost more than most files' tests. It is minified, which makes each
// page a third cheaper to open. Alone, a file builds its own, unminified unless it asks.
function prebuilt() {
  const dir = process.env.BRASK_HARNESS_DIR;
  if (!dir) return null;
  const outDir = join(dir, 'minified');
  return existsSync(join(outDir, 'index.html')) ? outDir : null;
}

export async function startHarness({ minify = false, policy = csp } = {}) {
  const shared = prebuilt();
  const outDir = shared ?? (await mkdtemp(join(tmpdir(), 'brask-harness-')));
  if (!shared) await buildHarness(outDir, { minify });
  const server = createServer(async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    try {
      const body = await readFile(join(outDir, path === '/' ? 'index.html' : path));
      res.writeHead(200, { 'Content-Type': types[extname(path)] ?? 'text/html', 'Content-Security-Policy': policy });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}/`;
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run',
    ],
  });
  return {
    url,
    browser,
    // `clock: true` installs playwright's clock before the page's scripts run and stops it once the page
    // is ready, so page time moves only by page.clock.runFor. `init` runs in the page before its scripts.
    async open(hash, viewport = { width: 1000, height: 700 }, { clock = false, init } = {}) {
      const page = patient(await browser.newPage({ viewport }));
      if (init) await page.addInitScript(init);
      const start = Date.parse('2026-01-01T00:00:00Z');
      if (clock) await page.clock.install({ time: start });
      await page.goto(`${url}#${hash}`);
      await page.waitForSelector('body[data-ready=yes]');
      // The page's time ran with the wall clock while it loaded, which on a starved machine took longer
      // than a minute: it stops a minute after the later of its start and now.
      if (clock) await page.clock.pauseAt(Math.max(start, await page.evaluate(() => Date.now())) + 60_000);
      return page;
    },
    async stop() {
      await browser.close();
      await new Promise((resolve) => server.close(resolve));
      if (!shared) await rm(outDir, { recursive: true, force: true });
    },
  };
}
