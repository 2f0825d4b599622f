// A private session bus with an unlocked gnome-keyring in the test's own home, never the user's.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { sleep } from './driver.mjs';

export async function startKeyring(home) {
  const env = { ...process.env, ...home.dirs };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  const address = await new Promise((ok, fail) => {
    let out = '';
    bus.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) ok(out.trim());
    });
    bus.once('exit', () => fail(new Error('dbus-daemon ended before it gave its address')));
  });
  const keyring = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
    env: { ...env, DBUS_SESSION_BUS_ADDRESS: address },
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  keyring.stdin.end('e2e-keyring');
  // Ready once the daemon owns the Secret Service name on the bus.
  const end = Date.now() + 30_000;
  for (;;) {
    const owned = await new Promise((ok) => {
      const probe = spawn('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
        'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'], {
        env: { ...env, DBUS_SESSION_BUS_ADDRESS: address }, stdio: ['ignore', 'pipe', 'ignore'],
      });
      let out = '';
      probe.stdout.on('data', (d) => (out += d));
      probe.once('exit', () => ok(out.includes('boolean true')));
    });
    if (owned) break;
    if (Date.now() > end) throw new Error('gnome-keyring did not start');
    await sleep(100);
  }
  return {
    address,
    // A secret as the program stored it, looked up like it does.
    lookup(world, field) {
      return new Promise((ok) => {
        const tool = spawn('secret-tool', ['lookup', 'service', 'org.brask.Brask', 'username', `${world}/${field}`], {
          env: { ...env, DBUS_SESSION_BUS_ADDRESS: address }, stdio: ['ignore', 'pipe', 'ignore'],
        });
        let out = '';
        tool.stdout.on('data', (d) => (out += d));
        tool.once('exit', (code) => ok(code === 0 ? out : null));
      });
    },
    // Stops and resumes the daemon itself (this test's own child), as a keyring that does not answer.
    pause() {
      keyring.kill('SIGSTOP');
    },
    resume() {
      keyring.kill('SIGCONT');
    },
    async stop() {
      if (keyring.exitCode === null && keyring.signalCode === null) keyring.kill('SIGCONT');
      for (const child of [keyring, bus]) {
        if (child.exitCode === null && child.signalCode === null) {
          child.kill('SIGTERM');
          await new Promise((r) => child.once('exit', r));
        }
      }
    },
  };
}

export function readJson(path) {
  return JSON.parse(readFileSync(path, 'utf8'));
}
