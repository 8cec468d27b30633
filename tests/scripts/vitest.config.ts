import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

// The repository's own scripts, run as a user runs them, each in a copy of the tree it needs.
export default defineConfig({
  root: fileURLToPath(new URL('../..', import.meta.url)),
  test: {
    include: ['tests/scripts/**/*.test.ts'],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 30_000,
  },
});
