// A plugin that floods a slow panel, in the real window: each of 160 game lines (20 a second for 8 s)
// runs a trigger whose code sends 100 panel messages of 65,000 characters (6.5 MB a line), to a panel
// that spends 250 ms on every message it is given. Reports the resident memory of the program's own
// process (where the messages wait for the page) and the web process's PSS: before the flood, the
// highest seen during it, and 3 s after the panel shows the last message; and how long after the
// last line's trigger ran that was; every 5 s on the way, the RSS and what the panel and the output show.
// Needs `make build`; run by hand:
//   xvfb-run -a -s "-screen 0 1280x800x24" node bench/window/panel_flood.mjs
// BENCH_LINES sets the number of lines (160), BENCH_SENDS the messages per line (100).
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { App, makeHome, processesOf } from '../../tests/e2e/driver.mjs';
import { Game } from '../../tests/e2e/game.mjs';
import { approveAll, inFrame, invoke, openPluginPanel, openWorld, reloadPage } from '../../tests/e2e/page_actions.mjs';
import { load, pss } from './procs.mjs';

const lines = Number(process.env.BENCH_LINES ?? 160);
const sends = Number(process.env.BENCH_SENDS ?? 100);
const view = '.session-view:not([hidden])';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const mib = (kb) => (kb / 1024).toFixed(0);

function plugin(home) {
  const dir = join(home.dirs.HOME, 'Documents', 'Brask', 'Plugins', 'flood');
  mkdirSync(dir, { recursive: true });
  const trigger = {
    id: 'tick', name: 'Tick', pattern: '^tick (?<n>\\d+)$', action: { kind: 'code', source: 'burst(tonumber(matches.n))' },
  };
  writeFileSync(join(dir, 'plugin.json'), JSON.stringify({
    id: 'flood', name: 'Flood', version: '1.0', author: 'Bench', lua: 'plugin.lua',
    panel: { title: 'Flood', html: 'panel.html', js: 'panel.js' }, rules: { triggers: [trigger] },
  }));
  writeFileSync(join(dir, 'plugin.lua'), `local pad = ('x'):rep(65000)
function burst(n)
  for i = 1, ${sends} do Panel.send({ n = n, i = i, pad = pad }) end
  if n == ${lines} then Send('flooded') end
end
`);
  writeFileSync(join(dir, 'panel.html'), '<p id="last">none</p>');
  // Slow to take each message, as a panel that draws a lot would be.
  writeFileSync(join(dir, 'panel.js'), `window.taken = 0;
client.plugin.onMessage((m) => {
  const until = performance.now() + 250;
  while (performance.now() < until) {}
  window.taken += 1;
  window.last = m.n + '/' + m.i;
  client.text('last', window.last);
});
`);
}

// Resident kB of the program's own process (the one whose command line is the binary).
function programRss(home) {
  for (const pid of processesOf(home)) {
    try {
      const cmd = readFileSync(`/proc/${pid}/cmdline`, 'latin1');
      if (cmd.includes('WebKit')) continue;
      if (!cmd.split('\0')[0].endsWith('brask')) continue;
      return { pid, kb: Number(/^VmRSS:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) };
    } catch {}
  }
  return null;
}
const webPss = (home) =>
  processesOf(home)
    .filter((pid) => {
      try {
        return readFileSync(`/proc/${pid}/cmdline`, 'latin1').includes('WebKitWebProcess');
      } catch {
        return false;
      }
    })
    .reduce((s, pid) => s + pss(pid), 0);

const steps = [{ line: 'Welcome.' }, { expect: 'go', within_ms: 600000 }];
for (let n = 1; n <= lines; n++) steps.push({ line: `tick ${n}` }, { pause_ms: 50 });
// The last line's trigger tells the game it ran.
steps.push({ expect: 'flooded', within_ms: 600000 }, { expect: 'never sent', within_ms: 600000 });

const home = makeHome();
plugin(home);
const game = await Game.start({ steps });
let app;
try {
  app = await App.start(home);
  await app.setTimeouts(180_000);
  const world = { name: 'Flood', host: '127.0.0.1', port: game.port };
  await approveAll(app, world);
  await reloadPage(app);
  await openWorld(app, 'Flood');
  await game.waitFor((e) => e.opened);
  await openPluginPanel(app, 'Flood', 'flood');
  await app.waitFor(() => inFrame(app, 'flood', 'return typeof window.taken === "number"'));
  await sleep(3000);
  const before = programRss(home.dirs.HOME);
  const beforeWeb = webPss(home.dirs.HOME);

  let peak = before.kb;
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      const now = programRss(home.dirs.HOME);
      if (now) peak = Math.max(peak, now.kb);
      await sleep(100);
    }
  })();
  const started = Date.now();
  await app.sendKeys(`${view} input.command-line`, 'go\uE007');
  const progress = setInterval(async () => {
    const shown = await inFrame(app, 'flood', 'return [window.taken, window.last]').catch((e) => e.message);
    const rows = await app.execute(`return [...document.querySelectorAll(arguments[0] + ' .game-output .row')].at(-1)?.textContent`, [view]).catch((e) => e.message);
    console.error(`  ${((Date.now() - started) / 1000).toFixed(0)} s: RSS ${mib(programRss(home.dirs.HOME)?.kb ?? 0)} MiB, panel took and shows ${JSON.stringify(shown)}, last line ${JSON.stringify(rows)}`);
  }, 5000);
  const finished = await game.waitFor((e) => e.line === 'flooded', 600_000);
  const want = `${lines}/${sends}`;
  await app.waitFor(() => inFrame(app, 'flood', 'return window.last === arguments[0]', [want]), 300_000);
  const lastAt = Date.now();
  clearInterval(progress);
  const taken = await inFrame(app, 'flood', 'return window.taken');
  await sleep(3000);
  sampling = false;
  await sampler;
  const after = programRss(home.dirs.HOME);
  const afterWeb = webPss(home.dirs.HOME);
  console.log(
    `panel flood: ${lines} lines x ${sends} messages of 65,000 characters in ${((finished.at - started) / 1000).toFixed(1)} s, ` +
      `to a panel taking 250 ms a message (load ${load()}): the program's RSS ${mib(before.kb)} MiB before, ` +
      `${mib(peak)} MiB at most, ${mib(after.kb)} MiB 3 s after (peak ${mib(peak - before.kb)} MiB above the start); ` +
      `web process PSS ${beforeWeb.toFixed(0)} -> ${afterWeb.toFixed(0)} MiB; the panel took ${taken} messages and showed ` +
      `the last (${want}) ${lastAt - finished.at} ms after the last line's trigger ran`,
  );
  console.log(`RESULT ${JSON.stringify({ before: before.kb, peak, after: after.kb, taken, lastMs: lastAt - finished.at })}`);
} finally {
  await app?.stop();
  game.stop();
  home.remove();
}
