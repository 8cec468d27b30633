// Serves the built dist/ on a loopback port for browser tests.
import type { Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { fileURLToPath } from 'node:url';
// @ts-expect-error plain module shared with `make run`
import { serveDist } from '../../scripts/serve-dist.mjs';

// The folder of the build under test: KAVIX_DIST_DIR names another build, e.g. one made for a
// backend on another port.
export function distDir(): string {
  return process.env.KAVIX_DIST_DIR ?? fileURLToPath(new URL('../../dist', import.meta.url));
}

export async function startDistServer(): Promise<{ url: string; close: () => Promise<void> }> {
  const server: Server = await serveDist(distDir(), 0);
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise((ok) => server.close(() => ok())),
  };
}
