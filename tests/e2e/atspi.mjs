// A private session bus with the accessibility bus on it, and a reader of the program's accessibility tree
// (atspi.py under the system Python, where Debian's pyatspi lives), for tests that listen as a screen
// reader does. The program is started on this bus with its accessibility bridge on.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { sleep } from './driver.mjs';

function untilLine(child, what) {
  return new Promise((ok, fail) => {
    let out = '';
    child.stdout.on('data', function read(d) {
      out += d;
      if (out.includes('\n')) {
        child.stdout.off('data', read);
        ok(out.trim());
      }
    });
    child.once('exit', () => fail(new Error(`${what} ended before it was ready`)));
  });
}

function run(command, args, env) {
  return new Promise((ok) => {
    const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'ignore'] });
    let out = '';
    child.stdout.on('data', (d) => (out += d));
    child.once('exit', (code) => ok(code === 0 ? out : null));
  });
}

export async function startAccessibilityBus(home) {
  const env = { ...process.env, ...home.dirs };
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  const address = await untilLine(bus, 'dbus-daemon');
  const onBus = { ...env, DBUS_SESSION_BUS_ADDRESS: address };
  delete onBus.NO_AT_BRIDGE;
  const launcher = spawn('/usr/libexec/at-spi-bus-launcher', ['--launch-immediately'], { env: onBus, stdio: 'ignore' });
  const end = Date.now() + 30_000;
  while (!(await run('dbus-send', ['--session', '--print-reply', '--dest=org.a11y.Bus', '/org/a11y/bus', 'org.a11y.Bus.GetAddress'], onBus))) {
    if (Date.now() > end) throw new Error('the accessibility bus did not start');
    await sleep(100);
  }
  const children = [launcher, bus];
  return {
    address,
    env: onBus,
    children,
    async stop() {
      for (const child of children) {
        if (child.exitCode === null && child.signalCode === null) {
          child.kill('SIGTERM');
          await new Promise((r) => child.once('exit', r));
        }
      }
    },
  };
}

// One request at a time, answered in order.
export async function startReader(accessibility, appName) {
  const script = new URL('./atspi.py', import.meta.url).pathname;
  const child = spawn('/usr/bin/python3', [script, appName], { env: accessibility.env, stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  lines.on('line', (line) => waiting.shift()?.(JSON.parse(line)));
  await new Promise((ok, fail) => {
    waiting.push(ok);
    child.once('exit', (code) => fail(new Error(`atspi.py ended with ${code}`)));
  });
  accessibility.children.unshift(child);
  return {
    ask(request) {
      return new Promise((ok, fail) => {
        waiting.push((reply) => (reply.error ? fail(new Error(reply.error)) : ok(reply)));
        child.stdin.write(`${JSON.stringify(request)}\n`);
      });
    },
  };
}
