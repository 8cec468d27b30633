// A second backend over the test cluster, stopped under load: a SIGTERM answers every request in
// flight before the process ends (no write is stored unanswered), and a backend killed during an
// upload releases that upload's reservation when it starts again. Run alone (its own layer): the
// start releases every reservation left pending by an earlier process.
import { type ChildProcess, spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { copyFileSync, existsSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { backendKeys, clusterSocketDir, newClient, newCompany, signedInUser, type TestUser } from '../support';

const BACKEND = new URL('../../../build/backend/kavix-backend', import.meta.url).pathname;
const port = Number(process.env.KAVIX_TEST_PORT ?? 54321) + 20;
const url = `http://127.0.0.1:${port}`;
const dataDir = mkdtempSync(join(tmpdir(), 'kavix-stop-'));
const keysFile = join(dataDir, 'keys.json');
copyFileSync(process.env.KAVIX_KEYS_FILE ?? new URL('../../../.local/keys.json', import.meta.url).pathname, keysFile);

interface Running {
  child: ChildProcess;
  exited: Promise<{ code: number | null; signal: NodeJS.Signals | null }>;
}

// Starts the second backend and resolves once it answers.
async function startBackend(): Promise<Running> {
  const child = spawn(
    BACKEND,
    [
      '--data-dir',
      join(dataDir, 'data'),
      '--keys-file',
      keysFile,
      '--media-keys-file',
      join(dataDir, 'media-keys.json'),
      '--database-url',
      `host=${clusterSocketDir()} user=postgres dbname=postgres`,
      '--port',
      String(port),
    ],
    { stdio: ['ignore', 'ignore', 'pipe'], env: { ...process.env, KAVIX_TEST_FUNCTIONS: '1' } },
  );
  const exited = new Promise<{ code: number | null; signal: NodeJS.Signals | null }>((resolve) =>
    child.on('exit', (code, signal) => resolve({ code, signal })),
  );
  let ended = false;
  void exited.then(() => (ended = true));
  for (const end = Date.now() + 30_000; Date.now() < end && !ended;) {
    const up = await fetch(`${url}/auth/v1/health`).then(
      (r) => r.ok,
      () => false,
    );
    if (up) return { child, exited };
    await new Promise((r) => setTimeout(r, 50));
  }
  child.kill('SIGKILL');
  throw new Error('the second backend did not start');
}

const service = newClient('service');
let owner: TestUser;
let running: Running | undefined;

beforeAll(async () => {
  owner = await signedInUser('stop');
});

afterAll(async () => {
  if (running && running.child.exitCode === null && running.child.signalCode === null) {
    running.child.kill('SIGKILL');
    await running.exited;
  }
  rmSync(dataDir, { recursive: true, force: true });
});

describe('a backend stopped under load', () => {
  it('answers every request in flight after SIGTERM, so no stored write goes unanswered', async () => {
    running = await startBackend();
    const { service_key } = backendKeys();
    const tag = randomBytes(5).toString('hex');
    const slugs = Array.from({ length: 200 }, (_, i) => `stop-${tag}-${i}`);
    let firstAnswer!: () => void;
    const answeredOnce = new Promise<void>((r) => (firstAnswer = r));
    const writes = slugs.map((slug) =>
      fetch(`${url}/rest/v1/organizations`, {
        method: 'POST',
        headers: {
          apikey: service_key,
          Authorization: `Bearer ${service_key}`,
          'Content-Type': 'application/json',
          Prefer: 'return=minimal',
        },
        body: JSON.stringify({ slug, trade_name: slug, legal_name: `${slug} SpA` }),
      }).then(
        (r) => {
          firstAnswer();
          return r.status;
        },
        () => 0,
      ),
    );
    await answeredOnce;
    running.child.kill('SIGTERM');
    const statuses = await Promise.all(writes);
    const exit = await running.exited;
    expect(exit).toEqual({ code: 0, signal: null });
    const stored = await service.from('organizations').select('slug').like('slug', `stop-${tag}-%`);
    expect(stored.error).toBeNull();
    const kept = new Set((stored.data ?? []).map((o) => o.slug as string));
    // Each write was either answered 201 and kept, or never taken (refused or cut before it ran).
    const unanswered = slugs.filter((s, i) => kept.has(s) && statuses[i] !== 201);
    expect(unanswered).toEqual([]);
    expect(slugs.filter((s, i) => statuses[i] === 201 && !kept.has(s))).toEqual([]);
    // Once stopped it takes nothing more.
    expect(
      await fetch(`${url}/auth/v1/health`).then(
        () => 'answered',
        () => 'refused',
      ),
    ).toBe('refused');
  }, 60_000);

  it('releases at start the reservation of an upload that was running when it was killed', async () => {
    running = await startBackend();
    const org = await newCompany(owner, 'stop');
    const reserved = await owner.client.rpc('reserve_file_upload', {
      p_org: org,
      p_name: 'cortada.bin',
      p_size: 1024,
      p_mime: 'application/octet-stream',
      p_visibility: 'org',
      p_folder: null,
      p_unit: null,
      p_conversation: null,
    });
    expect(reserved.error).toBeNull();
    const { file_id, path } = reserved.data as { file_id: string; path: string };
    const usage = async () => ((await owner.client.rpc('storage_usage', { p_org: org })).data as { used: number }).used;
    expect(await usage()).toBe(1024);

    const token = (await owner.client.auth.getSession()).data.session!.access_token;
    const incoming = join(dataDir, 'data', 'storage', '.incoming');
    const upload = request(`${url}/storage/v1/object/org-files/${path}`, {
      method: 'POST',
      headers: {
        apikey: backendKeys().anon_key,
        Authorization: `Bearer ${token}`,
        'Content-Type': 'application/octet-stream',
        'Content-Length': 1024,
      },
    });
    const cut = new Promise<void>((resolve) => upload.on('error', () => resolve()));
    upload.write(Buffer.alloc(512, 1));
    // The body is arriving: its file is there.
    for (const end = Date.now() + 15_000; Date.now() < end; await new Promise((r) => setTimeout(r, 20)))
      if (existsSync(incoming) && readdirSync(incoming).length > 0) break;
    expect(readdirSync(incoming).length).toBeGreaterThan(0);
    running.child.kill('SIGKILL');
    await running.exited;
    await cut;

    running = await startBackend();
    expect(await usage()).toBe(0);
    expect((await owner.client.from('files').select('id').eq('id', file_id)).data).toEqual([]);
    running.child.kill('SIGTERM');
    expect(await running.exited).toEqual({ code: 0, signal: null });
  }, 90_000);
});
