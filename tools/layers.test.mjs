// The layer check against small trees of its own: each case writes a tree, runs the check on it and
// reads what it says.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

const check = join(dirname(new URL(import.meta.url).pathname), 'layers.mjs');

const doc = (pageRows) => `# Architecture

## Layers

| Layer | Folders | What they are |
|---|---|---|
| 1 | \`base\` | the vocabulary |
| 2 | \`net\` | the connection |

Text between the tables.

| Layer | Page folders | Why there |
|---|---|---|
${pageRows}

## Threads

| 1 | \`nothing\` | a later table is no layer table |
`;

const rows = '| 1 | `bridge`, `i18n` | the door, the texts |\n| 2 | `output` | the view |\n| 3 | `session` | the tab |';

// Files of the tree, by path; the back end is always sound.
function run(files, pageRows = rows) {
  const root = mkdtempSync(join(tmpdir(), 'layers-'));
  try {
    const all = {
      'docs/ARCHITECTURE.md': doc(pageRows),
      'src/base/a.hpp': '#pragma once\n',
      'src/net/b.cpp': '#include "base/a.hpp"\n',
      'ui/src/bridge/invoke.ts': 'export const invoke = 1;\n',
      'ui/src/i18n/i18n.ts': 'export const t = 1;\n',
      'ui/src/output/OutputView.tsx': "import { t } from '../i18n/i18n';\nexport const View = t;\n",
      'ui/src/session/SessionView.tsx': "import { View } from '../output/OutputView';\nexport const S = View;\n",
      ...files,
    };
    for (const [path, text] of Object.entries(all)) {
      mkdirSync(dirname(join(root, path)), { recursive: true });
      writeFileSync(join(root, path), text);
    }
    const out = spawnSync(process.execPath, [check, root], { encoding: 'utf8' });
    return { status: out.status, said: out.stdout + out.stderr };
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}

test('a sound tree passes', () => {
  const { status, said } = run({});
  assert.equal(status, 0, said);
});

test('an import into the same or a higher page layer fails, naming the file and line', async (t) => {
  const cases = [
    ['a higher layer', 'ui/src/output/rows.ts', "export const x = 1;\nimport { S } from '../session/SessionView';\n",
      'ui/src/output/rows.ts:2: ui/src/output (layer 2) may not import ui/src/session (layer 3)'],
    ['the same layer', 'ui/src/bridge/more.ts', "import { t } from '../i18n/i18n';\n",
      'ui/src/bridge/more.ts:1: ui/src/bridge (layer 1) may not import ui/src/i18n (layer 1)'],
    ['a type-only import', 'ui/src/output/types.ts', "import type { S } from '../session/SessionView';\n",
      'ui/src/output (layer 2) may not import ui/src/session (layer 3)'],
    ['a lazy import', 'ui/src/output/lazy.ts', "const m = () => import('../session/SessionView');\n",
      'ui/src/output (layer 2) may not import ui/src/session (layer 3)'],
    ['a stylesheet', 'ui/src/output/styled.ts', "import '../session/session.css';\n",
      'ui/src/output (layer 2) may not import ui/src/session (layer 3)'],
    ['a re-export from a nested file', 'ui/src/i18n/deep/x.ts', "export { View } from '../../output/OutputView';\n",
      'ui/src/i18n (layer 1) may not import ui/src/output (layer 2)'],
  ];
  for (const [name, path, text, expected] of cases) {
    await t.test(name, () => {
      const { status, said } = run({ [path]: text, 'ui/src/session/session.css': '' });
      assert.equal(status, 1, said);
      assert.ok(said.includes(expected), said);
    });
  }
});

test('imports that stay in the layers pass', async (t) => {
  const cases = [
    ['its own folder', 'ui/src/session/other.ts', "import { S } from './SessionView';\n"],
    ['a lower layer, type-only and lazy', 'ui/src/session/more.ts',
      "import type { View } from '../output/OutputView';\nconst m = () => import('../bridge/invoke');\n"],
    ['a file directly under ui/src', 'ui/src/session/styled.ts', "import '../styles.css';\n"],
    ['a test importing upward', 'ui/src/output/view.test.ts', "import { S } from '../session/SessionView';\n"],
    ['the entry, above every layer', 'ui/src/main.tsx', "import { S } from './session/SessionView';\n"],
  ];
  for (const [name, path, text] of cases) {
    await t.test(name, () => {
      const { status, said } = run({ [path]: text, 'ui/src/styles.css': '' });
      assert.equal(status, 0, said);
    });
  }
});

test('the page table must name every folder and only folders that exist', async (t) => {
  await t.test('a folder in no layer', () => {
    const { status, said } = run({ 'ui/src/extra/x.ts': 'export const x = 1;\n' });
    assert.equal(status, 1, said);
    assert.ok(said.includes('ui/src/extra is in no page layer'), said);
  });
  await t.test('a folder that is gone', () => {
    const { status, said } = run({}, `${rows}\n| 4 | \`app\` | the shell |`);
    assert.equal(status, 1, said);
    assert.ok(said.includes("the page's layer table names ui/src/app, which is gone"), said);
  });
  await t.test('a folder in two layers', () => {
    const { status, said } = run({}, `${rows}\n| 4 | \`output\` | again |`);
    assert.equal(status, 1, said);
    assert.ok(said.includes('ui/src/output stands in two layers'), said);
  });
});

test('page modules importing each other in a circle still fail', () => {
  const { status, said } = run({
    'ui/src/session/a.ts': "import { b } from './b';\nexport const a = 1;\n",
    'ui/src/session/b.ts': "import { a } from './a';\nexport const b = 1;\n",
  });
  assert.equal(status, 1, said);
  assert.ok(said.includes('page modules import each other: ui/src/session/a.ts, ui/src/session/b.ts'), said);
});
