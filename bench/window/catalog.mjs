// The `catalog` command in the real window with a stored list placed by hand: 100,000 entries (far
// past the download's 4 MiB), then a list just within 4 MiB. Each is asked three times, as visits to
// Home ask it; prints the milliseconds of each answer as the page waits for it. Needs `make build`
// (or BRASK_BINARY); run by hand:
//   xvfb-run -a -s "-screen 0 1280x800x24" node bench/window/catalog.mjs
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { App, makeHome } from '../../tests/e2e/driver.mjs';

const entry = (i) =>
  JSON.stringify({ id: `game${i}`, name: `Game ${i}`, host: `game${i}.example`, port: 4000, website: `https://game${i}.example/`, status: 'connected', tmc: `https://listing.example/game${i}` });
const list = (count) => `[${Array.from({ length: count }, (_, i) => entry(i)).join(',')}]`;
// Entries grow with their number: as many as fit.
let fits = 0;
for (let bytes = 2; bytes + entry(fits).length + 1 <= 4 * 1024 * 1024; fits++) bytes += entry(fits).length + 1;
const lists = [['100,000 entries', list(100_000)], ['within 4 MiB', list(fits)]];

const home = makeHome();
let app;
try {
  const data = join(home.dirs.HOME, 'Documents', 'Brask');
  mkdirSync(data, { recursive: true });
  app = await App.start(home);
  await app.setTimeouts(600_000);
  for (const [name, text] of lists) {
    writeFileSync(join(data, 'catalog.json'), text);
    const times = await app.executeAsync(
      `const done = arguments[arguments.length - 1];
       (async () => {
         const out = [];
         for (let i = 0; i < 3; i++) {
           const from = performance.now();
           const games = await window.__brask.invoke('catalog');
           out.push([Math.round(performance.now() - from), games.length]);
         }
         return out;
       })().then(done, (e) => done(String(e)));`,
    );
    console.log(`${name} (${(text.length / 1048576).toFixed(1)} MiB): ${times.map(([ms, n]) => `${ms} ms for ${n}`).join(', ')}`);
  }
} finally {
  await app?.stop();
  home.remove();
}
