import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { fileURLToPath } from 'node:url';

const ui = fileURLToPath(new URL('./ui', import.meta.url));

export default defineConfig({
  root: fileURLToPath(new URL('./ui/foundation', import.meta.url)),
  base: '/',
  publicDir: 'public',
  plugins: [react(), tailwindcss()],
  resolve: { alias: { '@ui': ui } },
  build: {
    outDir: fileURLToPath(new URL('./dist', import.meta.url)),
    emptyOutDir: true,
    target: 'es2022',
    // The main bundle's budget is 896,042 bytes (scripts/asset-sizes checks it); warn only above that.
    chunkSizeWarningLimit: 900,
  },
});
