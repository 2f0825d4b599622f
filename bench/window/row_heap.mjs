// What a stored row costs: the page's row store (ui/src/output) fed lines as the back end sends them (JSON,
// four coloured spans like the soak's guard lines), 10,000 rows kept at the default cap after 15,000 arrived;
// the heap after full collections against the same heap with the rows let go. Prints the JS heap bytes and the heap
// objects (V8's snapshot nodes) per kept row. Node's engine is V8, not the web view's JavaScriptCore: the
// figures compare stored forms, not engines. Run by hand after `make ui`:
//   node --expose-gc bench/window/row_heap.mjs
import { build } from '../../ui/node_modules/esbuild/lib/main.js';
import { writeFileSync } from 'node:fs';
import { getHeapSnapshot } from 'node:v8';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

if (typeof gc !== 'function') throw new Error('run with node --expose-gc');
const ui = join(dirname(fileURLToPath(import.meta.url)), '../../ui/src');
const entry = `
  export * from './output/rows';
  export { appendTrimmed, defaultScrollback } from './output/scrollback';
  export { ChunkedList } from './output/list';
  export { StyleTable } from './records/line';
`;
const out = await build({ stdin: { contents: entry, resolveDir: ui, loader: 'ts' }, bundle: true, format: 'esm', platform: 'node', write: false });
const file = join(tmpdir(), `row_heap_${process.pid}.mjs`);
writeFileSync(file, out.outputFiles[0].text);
const m = await import(file);

const style = (fg, bold) => ({ fg: fg < 0 ? { kind: 'default' } : { kind: 'indexed', i: fg }, bg: { kind: 'default' }, bold, dim: false, italic: false, underline: false, reverse: false });
const span = (text, st) => ({ text, style: st });
// One line as the bridge delivers it: its own JSON text, parsed once per line.
const lineJson = (s, i) =>
  JSON.stringify({
    spans: [span('A guard', style(1 + ((s + i) % 7), true)), span(` says: the hour is ${s}, line ${i}, `, style(-1, false)), span('all is well', style(6, false)), span('.', style(-1, false))],
    prompt: false,
  });

const styles = new m.StyleTable();
let counter = 0;
// The session's own way of making a row from a line (a packed form when the module has one).
const makeRow = m.packLine ? (line) => m.packLine(`k${counter++}`, styles.share(line)) : (line) => ({ key: `k${counter++}`, kind: 'line', line: styles.share(line) });

// Counts the heap by kind of object; the snapshot's own text is let go before the next census takes one.
function count(snapshot) {
  const fields = snapshot.snapshot.meta.node_fields;
  const size = fields.indexOf('self_size');
  const types = snapshot.snapshot.meta.node_types[0];
  const kinds = new Map();
  let bytes = 0;
  for (let i = 0; i < snapshot.nodes.length; i += fields.length) {
    const type = types[snapshot.nodes[i]];
    const kind = type === 'object' ? snapshot.strings[snapshot.nodes[i + 1]] : type;
    const k = kinds.get(kind) ?? { objects: 0, bytes: 0 };
    k.objects++;
    k.bytes += snapshot.nodes[i + size];
    kinds.set(kind, k);
    bytes += snapshot.nodes[i + size];
  }
  return { objects: snapshot.nodes.length / fields.length, bytes, kinds };
}

function census() {
  gc();
  gc();
  return new Promise((resolve, reject) => {
    let parts = [];
    const stream = getHeapSnapshot();
    stream.on('data', (d) => parts.push(d));
    stream.on('end', () => {
      const text = Buffer.concat(parts).toString('utf8');
      parts = null;
      resolve(count(JSON.parse(text)));
    });
    stream.on('error', reject);
  });
}

const cap = m.defaultScrollback;
let list = m.ChunkedList.of([]);
const feed = (from, n) => {
  for (let k = 0; k < n; k += 20) {
    const batch = [];
    for (let i = 0; i < 20; i++) batch.push(makeRow(JSON.parse(lineJson(from + k, i % 5))));
    list = m.appendTrimmed(list, batch, cap);
  }
};
// The same run once before, let go, so the engine's own caches (number strings, code) are as full in both.
feed(0, 15000);
list = m.ChunkedList.of([]);
counter = 0;
const before = await census();
feed(0, 15000);
// The store keeps between cap minus a trim step and cap rows; count per row kept.
const kept = list.length;
// Something the readers do, to check the store still reads back.
const found = m.findMatches(list, 'all is WELL').length;
const after = await census();
console.log(`form: ${m.packLine ? 'packed' : 'spans'}; rows kept ${kept} (found ${found})`);
console.log(`heap ${(after.bytes / 1e6).toFixed(2)} MB with the rows, ${(before.bytes / 1e6).toFixed(2)} MB without: ${((after.bytes - before.bytes) / kept).toFixed(0)} bytes a row`);
console.log(`objects ${after.objects} with, ${before.objects} without: ${((after.objects - before.objects) / kept).toFixed(2)} a row`);
// Where the bytes went, by kind of heap object (the largest five).
const growth = [...after.kinds].map(([kind, k]) => [kind, k.objects - (before.kinds.get(kind)?.objects ?? 0), k.bytes - (before.kinds.get(kind)?.bytes ?? 0)]);
for (const [kind, objects, bytes] of growth.sort((a, b) => b[2] - a[2]).slice(0, 5))
  console.log(`  ${kind}: ${(objects / kept).toFixed(2)} objects, ${(bytes / kept).toFixed(0)} bytes a row`);
