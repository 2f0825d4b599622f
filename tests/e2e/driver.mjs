// Starts the real program under WebKitWebDriver (W3C WebDriver over plain HTTP) with a home and
// XDG folders of its own, and stops both again. One program and one driver per App.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const root = resolve(new URL('../..', import.meta.url).pathname);
export const binary = resolve(process.env.BRASK_BINARY ?? join(root, 'build', 'brask'));

// Generous, bounded waits: the first start of a web view under Xvfb can take a few seconds, and a
// sanitised program on a machine whose every core is busy many times that. Four of them starting at
// once on two starved cores took over two minutes to give the driver a session. (Node's fetch gives
// up on any answer after 300 s of its own.)
const startTimeout = 300_000;
const waitTimeout = 120_000;
const requestTimeout = 120_000;

export function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

function freePort() {
  return new Promise((ok, fail) => {
    const server = createServer();
    server.unref();
    server.on('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => ok(port));
    });
  });
}

// The processes started for one home (the program and its web processes), found by the HOME
// in their environment: the driver does not tell the program's process id.
export function processesOf(home) {
  const mark = `HOME=${home}`;
  const pids = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
    try {
      if (readFileSync(`/proc/${name}/environ`, 'latin1').split('\0').includes(mark)) pids.push(Number(name));
    } catch {
      // gone already, or not ours to read
    }
  }
  return pids;
}

// Folders that outlive one program run, so a second run sees what the first saved.
export function makeHome() {
  const home = mkdtempSync(join(tmpdir(), 'brask-e2e-'));
  const dirs = {
    HOME: home,
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_RUNTIME_DIR: join(home, 'runtime'),
  };
  for (const d of Object.values(dirs)) mkdirSync(d, { recursive: true, mode: 0o700 });
  return { dirs, remove: () => rmSync(home, { recursive: true, force: true }) };
}

export class App {
  // `bus` is the address of a private session bus the test started (for a keyring), else none;
  // `log` the program's log filter; `env` more variables for the program (null removes one).
  static async start(home, { bus = 'disabled:', log = 'warn', env: extra = {} } = {}) {
    // No accessibility bus and no session bus of the desktop: either would start daemons that outlive the run.
    const env = {
      ...process.env,
      ...home.dirs,
      BRASK_LOG: log,
      NO_AT_BRIDGE: '1',
      DBUS_SESSION_BUS_ADDRESS: bus,
      ...extra,
    };
    for (const [name, value] of Object.entries(extra)) {
      if (value === null) delete env[name];
      else env[name] = value;
    }
    let app;
    // Files run side by side: another may take the free port before the driver binds it. Then the
    // driver ends at once, and a new port is tried.
    for (let attempt = 1; ; attempt++) {
      const port = await freePort();
      const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'ignore', 'pipe'] });
      let stderr = '';
      driver.stderr.on('data', (d) => (stderr += d));
      app = new App(driver, `http://127.0.0.1:${port}`, () => stderr, home.dirs.HOME);
      try {
        await app.#waitForDriver();
        break;
      } catch (e) {
        const ended = app.#driverEnded();
        await app.stop();
        if (!ended || attempt === 3) throw e;
      }
    }
    try {
      const created = await app.#request(
        'POST',
        '/session',
        { capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } } } },
        startTimeout,
      );
      app.session = created.sessionId;
      await app.waitFor(() => app.execute('return document.readyState === "complete" && !!window.__brask'), startTimeout);
      return app;
    } catch (e) {
      await app.stop();
      // The driver's standard error carries the program's: why it never showed its page.
      throw new Error(`${e.message}\n${app.stderr().slice(-4000)}`, { cause: e });
    }
  }

  constructor(driver, base, stderr, home) {
    this.home = home;
    this.driver = driver;
    this.base = base;
    this.stderr = stderr;
    this.session = null;
    this.scriptTimeout = 0;
    this.exited = new Promise((r) => driver.once('exit', r));
  }

  #driverEnded() {
    return this.driver.exitCode !== null || this.driver.signalCode !== null;
  }

  async #waitForDriver() {
    const end = Date.now() + startTimeout;
    while (Date.now() < end && !this.#driverEnded()) {
      try {
        const res = await fetch(`${this.base}/status`, { signal: AbortSignal.timeout(2000) });
        if (res.ok) return;
      } catch {
        // not listening yet
      }
      await sleep(100);
    }
    throw new Error(`WebKitWebDriver did not start: ${this.stderr()}`);
  }

  async #request(method, path, body, timeout = requestTimeout) {
    const res = await fetch(`${this.base}${path}`, {
      method,
      headers: body ? { 'content-type': 'application/json' } : {},
      body: body ? JSON.stringify(body) : undefined,
      // A script may run as long as the session's script timeout lets it, and the driver's own answer
      // to a script that outlives it comes after that.
      signal: AbortSignal.timeout(Math.max(timeout, this.scriptTimeout + 30_000)),
    });
    const data = await res.json().catch(() => ({}));
    if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${JSON.stringify(data.value ?? data)}`);
    return data.value;
  }

  execute(script, args = []) {
    return this.#request('POST', `/session/${this.session}/execute/sync`, { script, args });
  }

  // The script's last argument is the callback that ends it.
  executeAsync(script, args = []) {
    return this.#request('POST', `/session/${this.session}/execute/async`, { script, args });
  }

  // Elements and frames, for reading and clicking inside a plugin panel's frame as a user would.
  async findElement(css) {
    const found = await this.#request('POST', `/session/${this.session}/element`, { using: 'css selector', value: css });
    return found;
  }

  // A real click, as a user's would be, on an element or on the first one a CSS selector finds.
  async click(target) {
    const element = typeof target === 'string' ? await this.findElement(target) : target;
    const id = Object.values(element)[0];
    return this.#request('POST', `/session/${this.session}/element/${id}/click`, {});
  }

  // Real key presses into an element or the first one a CSS selector finds (WebDriver's key codes:
  // '\uE007' Enter, '\uE013' ArrowUp).
  async sendKeys(target, text) {
    const element = typeof target === 'string' ? await this.findElement(target) : target;
    const id = Object.values(element)[0];
    return this.#request('POST', `/session/${this.session}/element/${id}/value`, { text });
  }

  switchToFrame(element) {
    return this.#request('POST', `/session/${this.session}/frame`, { id: element });
  }

  switchToParentFrame() {
    return this.#request('POST', `/session/${this.session}/frame/parent`, {});
  }

  // Presses and releases keys as a user would (W3C actions), then lets every key go.
  async pressKeys(keys) {
    const down = keys.map((value) => ({ type: 'keyDown', value }));
    const up = [...keys].reverse().map((value) => ({ type: 'keyUp', value }));
    await this.#request('POST', `/session/${this.session}/actions`, { actions: [{ type: 'key', id: 'keyboard', actions: [...down, ...up] }] });
    await this.#request('DELETE', `/session/${this.session}/actions`);
  }

  // Types text into whatever has the focus, one key press and release per character (WebDriver's key
  // codes too), holding Shift for the characters that need it on a US layout, as a user does: the driver's
  // own Shift for them is lost for the rest of a session once a right button has been pressed, and "S("
  // then arrives as "s9".
  async typeKeys(text) {
    const shift = '\uE008';
    const actions = [...text].flatMap((c) => {
      const press = [{ type: 'keyDown', value: c }, { type: 'keyUp', value: c }];
      return /[A-Z~!@#$%^&*()_+{}|:"<>?]/.test(c) ? [{ type: 'keyDown', value: shift }, ...press, { type: 'keyUp', value: shift }] : press;
    });
    await this.#request('POST', `/session/${this.session}/actions`, { actions: [{ type: 'key', id: 'keyboard', actions }] });
    await this.#request('DELETE', `/session/${this.session}/actions`);
  }

  // Mouse steps in viewport pixels: {move: [x, y]}, {down: button}, {up: button}.
  async mouse(steps) {
    const actions = steps.map((s) =>
      s.move ? { type: 'pointerMove', x: Math.round(s.move[0]), y: Math.round(s.move[1]), duration: 50 }
        : { type: s.down !== undefined ? 'pointerDown' : 'pointerUp', button: s.down ?? s.up },
    );
    await this.#request('POST', `/session/${this.session}/actions`, {
      actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }],
    });
    await this.#request('DELETE', `/session/${this.session}/actions`);
  }

  // Turns the mouse wheel over a viewport point, as a user scrolls: dy below 0 scrolls up.
  async wheel(x, y, dy) {
    await this.#request('POST', `/session/${this.session}/actions`, {
      actions: [{ type: 'wheel', id: 'wheel', actions: [{ type: 'scroll', x: Math.round(x), y: Math.round(y), deltaX: 0, deltaY: dy, duration: 100 }] }],
    });
    await this.#request('DELETE', `/session/${this.session}/actions`);
  }

  // The page as the window shows it, as PNG bytes (WebKit draws the view itself, frames included).
  // WebKit answers with the next frame it draws, and a page at rest (no caret blinking) draws none: a
  // pixel in the top left corner changes by one level of alpha each frame until the answer comes.
  async screenshot() {
    await this.execute(
      `const dot = document.createElement('div');
       dot.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647';
       document.documentElement.append(dot);
       window.__shotDot = dot;
       let odd = false;
       const tick = () => {
         if (!dot.isConnected) return;
         odd = !odd;
         dot.style.background = odd ? 'rgba(0,0,0,0.004)' : 'transparent';
         requestAnimationFrame(tick);
       };
       requestAnimationFrame(tick);`,
    );
    try {
      return Buffer.from(await this.#request('GET', `/session/${this.session}/screenshot`), 'base64');
    } finally {
      await this.execute('window.__shotDot?.remove(); delete window.__shotDot;');
    }
  }

  async setTimeouts(ms) {
    await this.#request('POST', `/session/${this.session}/timeouts`, { script: ms });
    this.scriptTimeout = ms;
  }

  windowRect() {
    return this.#request('GET', `/session/${this.session}/window/rect`);
  }

  setWindowRect(rect) {
    return this.#request('POST', `/session/${this.session}/window/rect`, rect);
  }

  async waitFor(check, timeout = waitTimeout) {
    const end = Date.now() + timeout;
    let last;
    while (Date.now() < end) {
      try {
        if (await check()) return;
      } catch (e) {
        last = e;
      }
      await sleep(100);
    }
    throw new Error(`timed out waiting${last ? `: ${last.message}` : ''}`);
  }

  // Closes the window through the driver (the program saves its state and exits), then stops
  // the driver. Safe to call twice.
  async stop() {
    if (this.session) {
      const session = this.session;
      this.session = null;
      await this.#request('DELETE', `/session/${session}`).catch(() => {});
    }
    if (this.driver.exitCode === null && this.driver.signalCode === null) {
      this.driver.kill('SIGTERM');
      const timer = setTimeout(() => this.driver.kill('SIGKILL'), 10_000);
      await this.exited;
      clearTimeout(timer);
    }
    // The program saves its window state while it closes: give it time, then end what is left.
    const end = Date.now() + 15_000;
    while (processesOf(this.home).length > 0 && Date.now() < end) await sleep(100);
    for (const pid of processesOf(this.home)) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // already gone
      }
    }
    while (processesOf(this.home).length > 0 && Date.now() < end + 5_000) await sleep(100);
  }
}
