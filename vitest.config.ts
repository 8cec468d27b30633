import { defineConfig, mergeConfig } from 'vitest/config';
import viteConfig from './vite.config';
import { fileURLToPath } from 'node:url';

// UI units: every *.test.ts(x) beside the code under ui/, in happy-dom.
export default mergeConfig(
  viteConfig,
  defineConfig({
    root: fileURLToPath(new URL('.', import.meta.url)),
    test: {
      include: ['ui/**/*.test.{ts,tsx}'],
      environment: 'happy-dom',
      setupFiles: ['tests/support/unit-setup.ts'],
      restoreMocks: true,
      testTimeout: 20_000,
    },
  }),
);
