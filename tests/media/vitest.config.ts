import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

// The media server against the real media client in Chromium: each test file starts its own
// kavix-media and serves the participant page (tests/media/page) on loopback.
export default defineConfig({
  root: fileURLToPath(new URL('../..', import.meta.url)),
  test: {
    include: ['tests/media/**/*.test.ts'],
    environment: 'node',
    testTimeout: 90_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
