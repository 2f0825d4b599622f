// Fails when a back-end folder includes a folder its layer may not, when a page folder imports one
// its layer may not, or when page modules import each other in a circle. The layers are the two
// tables under "## Layers" in docs/ARCHITECTURE.md (the page's is the one whose folders column is
// "Page folders"): a folder of src/ may include its own headers and those of folders in lower
// layers only, and a folder of ui/src/ may import its own files and those of folders in lower
// layers only. Tests (*.test.*, ui/tests) stand outside the page's layers.
//
//   node tools/layers.mjs [root]
import { readFileSync, readdirSync, statSync, existsSync } from 'node:fs';
import { join, dirname, relative, resolve } from 'node:path';

const root = resolve(process.argv[2] ?? join(dirname(new URL(import.meta.url).pathname), '..'));
const problems = [];

function filesUnder(dir, keep) {
  const out = [];
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) out.push(...filesUnder(path, keep));
    else if (keep(name)) out.push(path);
  }
  return out;
}

// Rows "| N | `a`, `b` | … |": the layer's number, then its folders. A table belongs to the page
// when its header names "Page folders", else to the back end.
function readLayers() {
  const text = readFileSync(join(root, 'docs/ARCHITECTURE.md'), 'utf8');
  const section = text.split(/^## /m).find((s) => s.startsWith('Layers'));
  if (!section) throw new Error('docs/ARCHITECTURE.md has no "## Layers" section');
  const tables = { back: new Map(), page: new Map() };
  let table = null;
  for (const line of section.split('\n')) {
    if (!line.startsWith('|')) { table = null; continue; }
    if (!table) { table = /\|\s*Page folders\s*\|/.test(line) ? 'page' : 'back'; continue; }
    const row = line.match(/^\|\s*(\d+)\s*\|([^|]*)\|/);
    if (!row) continue;
    const layer = tables[table];
    const where = table === 'page' ? 'ui/src' : 'src';
    for (const [, folder] of row[2].matchAll(/`([a-z0-9_]+)\/?`/g)) {
      if (layer.has(folder)) problems.push(`${where}/${folder} stands in two layers`);
      layer.set(folder, Number(row[1]));
    }
  }
  return tables;
}

const tables = readLayers();

function checkBackEnd() {
  const layer = tables.back;
  const src = join(root, 'src');
  const folders = readdirSync(src).filter((n) => statSync(join(src, n)).isDirectory());
  for (const folder of folders) if (!layer.has(folder)) problems.push(`src/${folder} is in no layer`);
  for (const folder of layer.keys()) if (!folders.includes(folder)) problems.push(`the layer table names src/${folder}, which is gone`);
  for (const folder of folders) {
    if (!layer.has(folder)) continue;
    for (const file of filesUnder(join(src, folder), (n) => /\.(cpp|hpp|h|hpp\.in)$/.test(n))) {
      const lines = readFileSync(file, 'utf8').split('\n');
      lines.forEach((line, i) => {
        const m = line.match(/^\s*#\s*include\s+"([a-z_]+)\/[^"]+"/);
        if (!m || m[1] === folder || !folders.includes(m[1])) return;
        const to = m[1];
        if (!layer.has(to) || layer.get(to) < layer.get(folder)) return;
        problems.push(`${relative(root, file)}:${i + 1}: src/${folder} (layer ${layer.get(folder)}) may not include ` +
          `src/${to} (layer ${layer.get(to)})`);
      });
    }
  }
}

const importSpecs = (text) => [...text.matchAll(/(?:from|import)\s*\(?\s*['"](\.{1,2}\/[^'"]+)['"]/g)].map((m) => ({
  spec: m[1],
  line: text.slice(0, m.index).split('\n').length,
}));

// Every import of a page folder's file, type-only, lazy and stylesheet imports too, may reach only
// its own folder or a lower layer's. Files directly under ui/src (the entry, the page's stylesheet)
// stand outside the layers.
function checkPageLayers() {
  const src = join(root, 'ui/src');
  if (!existsSync(src)) return;
  const layer = tables.page;
  const folders = readdirSync(src).filter((n) => statSync(join(src, n)).isDirectory());
  for (const folder of folders) if (!layer.has(folder)) problems.push(`ui/src/${folder} is in no page layer`);
  for (const folder of layer.keys()) if (!folders.includes(folder)) problems.push(`the page's layer table names ui/src/${folder}, which is gone`);
  for (const folder of folders) {
    if (!layer.has(folder)) continue;
    for (const file of filesUnder(join(src, folder), (n) => /\.(ts|tsx)$/.test(n) && !/\.test\.tsx?$/.test(n))) {
      for (const { spec, line } of importSpecs(readFileSync(file, 'utf8'))) {
        const to = relative(src, resolve(dirname(file), spec)).split(/[\\/]/);
        if (to.length < 2 || to[0] === '..' || to[0] === folder || !folders.includes(to[0])) continue;
        if (layer.has(to[0]) && layer.get(to[0]) < layer.get(folder)) continue;
        const theirs = layer.has(to[0]) ? `layer ${layer.get(to[0])}` : 'no layer';
        problems.push(`${relative(root, file)}:${line}: ui/src/${folder} (layer ${layer.get(folder)}) may not import ` +
          `ui/src/${to[0]} (${theirs})`);
      }
    }
  }
}

// The page's modules, type-only and lazy imports too: no module may reach itself again.
function checkPage() {
  const src = join(root, 'ui/src');
  if (!existsSync(src)) return;
  const files = filesUnder(src, (n) => /\.(ts|tsx)$/.test(n) && !/\.test\.tsx?$/.test(n));
  const known = new Set(files);
  const edges = new Map();
  const target = (from, spec) => {
    const base = resolve(dirname(from), spec);
    for (const c of [base, `${base}.ts`, `${base}.tsx`, join(base, 'index.ts'), join(base, 'index.tsx')])
      if (known.has(c)) return c;
    return null;
  };
  for (const file of files) {
    const text = readFileSync(file, 'utf8');
    const out = new Set();
    for (const { spec } of importSpecs(text)) {
      const to = target(file, spec);
      if (to) out.add(to);
    }
    edges.set(file, [...out]);
  }
  // Tarjan's strongly connected components; every component of two or more is a circle.
  let next = 0;
  const index = new Map(), low = new Map(), stack = [], on = new Set();
  const visit = (v) => {
    index.set(v, next); low.set(v, next); next++;
    stack.push(v); on.add(v);
    for (const w of edges.get(v)) {
      if (!index.has(w)) { visit(w); low.set(v, Math.min(low.get(v), low.get(w))); }
      else if (on.has(w)) low.set(v, Math.min(low.get(v), index.get(w)));
    }
    if (low.get(v) !== index.get(v)) return;
    const component = [];
    let w;
    do { w = stack.pop(); on.delete(w); component.push(relative(root, w)); } while (w !== v);
    if (component.length > 1) problems.push(`page modules import each other: ${component.sort().join(', ')}`);
  };
  for (const file of files) if (!index.has(file)) visit(file);
}

checkBackEnd();
checkPageLayers();
checkPage();
if (problems.length) {
  for (const p of problems) console.error(`layers: ${p}`);
  process.exit(1);
}
console.log('layers: no include or page import runs upward and no page module reaches itself');
