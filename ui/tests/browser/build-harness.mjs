// Builds the page harness once for a whole test run into DIR; the test files find it through
// BRASK_HARNESS_DIR=DIR.
import { rm } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import { buildHarness } from './page.mjs';

const dir = process.argv[2];
if (!dir) {
  console.error('usage: node build-harness.mjs DIR');
  process.exit(2);
}
await rm(resolve(dir), { recursive: true, force: true });
await buildHarness(join(resolve(dir), 'minified'), { minify: true });
