// An X display of this test file's own, so that files can run side by side without sharing a screen,
// its focus or its grabs: `node --test --import ./tests/e2e/display.mjs`. Each file's process starts
// its own Xvfb (which picks a free display itself) before the file's tests; the runner process, which
// only starts the files, gets none.
import { spawn } from 'node:child_process';

if (!process.execArgv.includes('--test')) {
  // The shell ends Xvfb also when this process dies without running its exit handlers.
  const watch = 'Xvfb "$@" & x=$!; while kill -0 "$PPID" 2>/dev/null && kill -0 "$x" 2>/dev/null; do sleep 1; done; kill "$x" 2>/dev/null';
  const xvfb = spawn('sh', ['-c', watch, 'sh', '-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'], {
    detached: true,
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = await new Promise((ok, fail) => {
    let out = '';
    const timer = setTimeout(() => fail(new Error('Xvfb gave no display within 30 s')), 30_000);
    xvfb.stdio[3].on('data', (d) => {
      out += d;
      if (out.includes('\n')) {
        clearTimeout(timer);
        ok(out.trim());
      }
    });
    xvfb.once('exit', (code) => fail(new Error(`Xvfb ended with ${code} before it gave a display`)));
  });
  xvfb.stdio[3].destroy();
  xvfb.unref();
  process.env.DISPLAY = `:${display}`;
  delete process.env.XAUTHORITY;
  const stop = () => {
    try {
      process.kill(-xvfb.pid, 'SIGTERM');
    } catch {
      xvfb.kill();
    }
  };
  process.on('exit', stop);
  for (const signal of ['SIGINT', 'SIGTERM']) {
    process.once(signal, () => {
      stop();
      process.kill(process.pid, signal);
    });
  }
}
