import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

// End to end: Chromium against the built dist/ and the local backend that scripts/test starts.
export default defineConfig({
  root: fileURLToPath(new URL('../..', import.meta.url)),
  test: {
    include: ['tests/e2e/**/*.test.ts'],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
