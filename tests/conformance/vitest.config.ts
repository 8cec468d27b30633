import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

// The real client against a running kavix-backend (started by scripts/test; KAVIX_BACKEND_URL and
// KAVIX_KEYS_FILE name it).
export default defineConfig({
  root: fileURLToPath(new URL('../..', import.meta.url)),
  test: {
    include: ['tests/conformance/**/*.test.ts'],
    // Restarting the database would cut the other files' requests: those run alone (vitest.restart.config.ts).
    exclude: ['tests/conformance/restart/**', '**/node_modules/**'],
    environment: 'node',
    testTimeout: 30_000,
    hookTimeout: 30_000,
  },
});
