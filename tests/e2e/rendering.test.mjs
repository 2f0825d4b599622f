// The page is drawn and answers the bridge with the rendering the program chose for this machine,
// and with the GPU-less path forced on it; WebKit's system memory monitor and JavaScriptCore's last tier
// are off unless asked for.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { test } from 'node:test';
import { App, makeHome, processesOf } from './driver.mjs';
import { invoke } from './page_actions.mjs';

const renderNode = (() => {
  try {
    return readdirSync('/dev/dri').some((name) => name.startsWith('renderD'));
  } catch {
    return false;
  }
})();

const webProcessEnv = (home) => {
  for (const pid of processesOf(home)) {
    try {
      if (readFileSync(`/proc/${pid}/comm`, 'utf8').trim().startsWith('WebKitWebProces'))
        return readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0');
    } catch {
      // gone meanwhile
    }
  }
  return null;
};

// The names of the threads of the program's own process (not its web processes').
const programThreads = (home) => {
  for (const pid of processesOf(home)) {
    try {
      if (readFileSync(`/proc/${pid}/comm`, 'utf8').trim() !== 'brask') continue;
      return readdirSync(`/proc/${pid}/task`).map((tid) => readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim());
    } catch {
      // gone meanwhile
    }
  }
  return null;
};

const cases = [
  {
    name: "the machine's own choice",
    env: { WEBKIT_DISABLE_DMABUF_RENDERER: null, WEBKIT_DISABLE_COMPOSITING_MODE: null, LIBGL_ALWAYS_SOFTWARE: null, WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR: null, JSC_useFTLJIT: null },
    // Without a render node the program turns the DMA-BUF renderer off for its web process.
    dmabufOff: !renderNode,
    monitor: true,
    ftl: 'JSC_useFTLJIT=false',
  },
  {
    name: 'no GPU, forced',
    env: { WEBKIT_DISABLE_DMABUF_RENDERER: '1', WEBKIT_DISABLE_COMPOSITING_MODE: '1', LIBGL_ALWAYS_SOFTWARE: '1', WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR: null, JSC_useFTLJIT: null },
    dmabufOff: true,
    monitor: true,
    ftl: 'JSC_useFTLJIT=false',
  },
  {
    // WebKit's switch silences the web process's own memory check too; the user may still choose it.
    name: 'the memory monitor switched off by the user',
    env: { WEBKIT_DISABLE_DMABUF_RENDERER: null, WEBKIT_DISABLE_COMPOSITING_MODE: null, LIBGL_ALWAYS_SOFTWARE: null, WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR: '1', JSC_useFTLJIT: null },
    dmabufOff: !renderNode,
    monitor: false,
    ftl: 'JSC_useFTLJIT=false',
  },
  {
    // An empty value is WebKit's "on" and the user's own choice, which the program leaves alone.
    name: 'the memory monitor and the last tier asked for',
    env: { WEBKIT_DISABLE_DMABUF_RENDERER: null, WEBKIT_DISABLE_COMPOSITING_MODE: null, LIBGL_ALWAYS_SOFTWARE: null, WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR: '', JSC_useFTLJIT: 'true' },
    dmabufOff: !renderNode,
    monitor: true,
    ftl: 'JSC_useFTLJIT=true',
  },
];

for (const c of cases) {
  test(`the page shows and answers with ${c.name}`, async () => {
    const home = makeHome();
    let app;
    try {
      app = await App.start(home, { env: c.env });
      await app.waitFor(() => app.execute(`return !!document.querySelector('.tab-bar')`));
      // Drawn, not only built: the web view has painted content.
      await app.waitFor(() => app.execute(`return performance.getEntriesByType('paint').some((e) => e.name === 'first-contentful-paint')`));
      const { ok: settings } = await invoke(app, 'get_settings');
      assert.equal(typeof settings, 'object');
      const times = await invoke(app, 'shell:startup_times');
      assert.ok(times.ok.first_paint_ms > 0 && times.ok.first_call_ms > 0, JSON.stringify(times));
      const env = webProcessEnv(home.dirs.HOME);
      assert.ok(env, 'a web process runs');
      assert.equal(env.includes('WEBKIT_DISABLE_DMABUF_RENDERER=1'), c.dmabufOff);
      assert.deepEqual(env.filter((v) => v.startsWith('JSC_useFTLJIT=')), [c.ftl]);
      const threads = programThreads(home.dirs.HOME);
      assert.ok(threads, 'the program runs');
      assert.equal(threads.includes('PressureMonitor'), c.monitor, threads.join(', '));
    } finally {
      await app?.stop();
      home.remove();
    }
  });
}
