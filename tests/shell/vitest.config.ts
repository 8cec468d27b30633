import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

// The real shell binary under a virtual display, driven through its engine's DevTools protocol (devtools.ts).
export default defineConfig({
  root: fileURLToPath(new URL('../..', import.meta.url)),
  test: {
    include: ['tests/shell/**/*.test.ts'],
    environment: 'node',
    testTimeout: 90_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
