import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

// The conformance cases that restart the database under the running backend: alone, after the
// others (scripts/test runs them as their own layer).
export default defineConfig({
  root: fileURLToPath(new URL('../..', import.meta.url)),
  test: {
    include: ['tests/conformance/restart/**/*.test.ts'],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 30_000,
    fileParallelism: false,
  },
});
