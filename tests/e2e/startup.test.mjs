import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { test } from 'node:test';
import { binary, makeHome } from './driver.mjs';

test('without a display the program ends with status 101 and says why', () => {
  const home = makeHome();
  try {
    const env = { ...process.env, ...home.dirs, DBUS_SESSION_BUS_ADDRESS: 'disabled:', NO_AT_BRIDGE: '1' };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    // Arguments other than --automation are ignored, not refused.
    const run = spawnSync(binary, ['--no-such-option', 'extra'], { env, encoding: 'utf8', timeout: 60_000 });
    assert.equal(run.status, 101, run.stderr);
    assert.match(run.stderr, /running the application failed: cannot open the display/);
  } finally {
    home.remove();
  }
});
