import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

export default defineConfig({
  plugins: [react()],
  base: './',
  server: { port: 1420, strictPort: true },
  build: { outDir: 'dist', emptyOutDir: true, target: 'es2022', sourcemap: false },
  test: {
    // Most tests need no document; those that do say so in their first line (@vitest-environment jsdom),
    // which spares the others a jsdom each.
    environment: 'node',
    include: ['src/**/*.test.{ts,tsx}'],
    // No test waits on the clock, so a limit only catches a hang: it is sized for a starved two-core machine,
    // where one page test was seen taking 6.4 s of the 5 s default, and a file's first render 67 s.
    testTimeout: 300_000,
    hookTimeout: 300_000,
  },
});
