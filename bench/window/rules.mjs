// A rule's switch in the real window (WebKitGTK under Xvfb), connected to the loopback game server, in a
// world of 10,000 triggers in 50 groups plus 500 ungrouped: the click to the painted switch (goal 300 ms),
// the click to the list saved and installed in the session, the longest hold of the page's main thread in
// the second after the click, over 10 toggles, and the round trip of each command a toggle makes.
// Other worlds in the store must not matter: OTHERS=big adds four more worlds of the same size, OTHERS=many
// 5,000 small ones.
// Needs `make build`; run by hand: xvfb-run -a -s "-screen 0 1280x800x24" node bench/window/rules.mjs
import { App, makeHome } from '../../tests/e2e/driver.mjs';
import { Game } from '../../tests/e2e/game.mjs';
import { invoke, openWorld, reloadPage, toggleRule } from '../../tests/e2e/page_actions.mjs';
import { triggers } from '../../ui/bench/triggers.mjs';

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
const toggles = 10;

const home = makeHome();
const game = await Game.start({ steps: [{ line: 'Hi.' }, { expect: 'never sent', within_ms: 600000 }] });
const app = await App.start(home);
try {
  await app.setTimeouts(300_000);
  const saved = await invoke(app, 'save_profile', { profile: { name: 'Bench', host: '127.0.0.1', port: game.port, triggers } });
  if (saved.err) throw new Error(saved.err);
  const others = process.env.OTHERS === 'big' ? 4 : process.env.OTHERS === 'many' ? 5000 : 0;
  for (let i = 0; i < others; i++) {
    const profile = { name: `Other ${i}`, host: '127.0.0.1', port: game.port, ...(others === 4 ? { triggers } : {}) };
    const answer = await invoke(app, 'save_profile', { profile });
    if (answer.err) throw new Error(answer.err);
  }
  await reloadPage(app);
  await openWorld(app, 'Bench');
  await app.waitFor(() => app.execute(`return !document.querySelector('.session-view:not([hidden]) input.command-line').disabled`), 120_000);
  await app.execute(`document.querySelector('.session-view:not([hidden]) [aria-label="Triggers"]').click()`);
  await app.waitFor(() => app.execute(`return !!document.querySelector('.rule-list[aria-busy="false"] .rule-row')`), 120_000);
  const figures = [];
  for (let i = 0; i < toggles; i++) figures.push(await toggleRule(app, 'rule 0'));
  const line = (label, values) => {
    const sorted = [...values].sort((a, b) => a - b);
    console.log(`  ${label}: median ${quantile(sorted, 0.5).toFixed(1)} ms, worst ${sorted.at(-1).toFixed(1)} ms`);
  };
  // The commands of one toggle, each timed from the page as it calls them: every one holds the window's
  // main thread, which draws no frame meanwhile. The first tab a freshly loaded page opens has session id 1.
  const commands = await app.executeAsync(`
    const [triggers, done] = [arguments[0], arguments[arguments.length - 1]];
    const timed = async (name, args) => {
      const t0 = performance.now();
      await window.__brask.invoke(name, args);
      return performance.now() - t0;
    };
    (async () => {
      // A toggle saves only the rule list, laid over the stored world in the back end; list_profiles, which
      // no save reads any more, is timed for comparison.
      const out = { list_profiles: [], get_profile: [], save_profile_keyed: [], set_triggers: [] };
      for (let i = 0; i < 5; i++) {
        out.list_profiles.push(await timed('list_profiles', {}));
        out.get_profile.push(await timed('get_profile', { name: 'Bench' }));
        const world = await window.__brask.invoke('get_profile', { name: 'Bench' });
        world.triggers[0].enabled = !world.triggers[0].enabled;
        const profile = { name: world.name, host: world.host, port: world.port, triggers: world.triggers };
        out.save_profile_keyed.push(await timed('save_profile', { profile, keys: ['triggers'] }));
        out.set_triggers.push(await timed('set_triggers', { sid: 1, triggers: world.triggers }));
      }
      return out;
    })().then(done, (e) => done(String(e)));`);
  if (typeof commands === 'string') throw new Error(commands);
  console.log(`a rule's switch in the real window, ${triggers.length} triggers, ${others} other worlds, ${toggles} toggles:`);
  line('click to painted switch', figures.map((f) => f.painted));
  line('click to saved and installed', figures.map((f) => f.settled));
  line('longest page main-thread hold in the second after', figures.map((f) => f.longest));
  for (const [name, times] of Object.entries(commands)) line(`${name} round trip from the page`, times);
} finally {
  await app.stop();
  game.stop();
  home.remove();
}
