// A backend of a shell test file's own: the shell's interface talks to the address it was built with
// (the keys file's `url`), so this one listens there, on a fresh data folder. Shell test files run one
// at a time (vitest.config.ts), so no other file holds that port meanwhile.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { backendKeys } from '../conformance/support';
import { tempDir, waitFor } from './devtools';

const root = fileURLToPath(new URL('../..', import.meta.url));
const backendBinary = join(root, 'build/backend/kavix-backend');
const keysFile = process.env.KAVIX_KEYS_FILE ?? join(root, '.local/keys.json');

export interface ShellBackend {
  dataDir: string;
  stop(): Promise<void>;
}

// Starts it and waits until it answers; fails with its log when it ends first.
export async function startShellBackend(): Promise<ShellBackend> {
  if (!existsSync(backendBinary)) throw new Error(`${backendBinary} was not built (run scripts/build)`);
  if (!existsSync(keysFile)) throw new Error(`no keys file at ${keysFile}: the interface is built with its address`);
  const url = new URL(backendKeys().url);
  const dataDir = tempDir('kavix-shell-backend-');
  const backend = spawn(backendBinary, ['--data-dir', dataDir, '--keys-file', keysFile, '--port', url.port], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let log = '';
  backend.stdout!.on('data', (d: Buffer) => { log += d; });
  backend.stderr!.on('data', (d: Buffer) => { log += d; });
  await waitFor('the local backend', async () => {
    if (backend.exitCode !== null) throw new Error(`the local backend ended:\n${log}`);
    try { return (await fetch(new URL('/auth/v1/health', url))).ok; } catch { return false; }
  }, 60_000);
  return {
    dataDir,
    async stop() {
      if (backend.exitCode !== null) return;
      const gone = new Promise((ok) => backend.once('exit', ok));
      backend.kill('SIGTERM');
      await gone;
    },
  };
}
