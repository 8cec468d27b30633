// The live files feed when access to a file ends: whoever could read a company file hears of its
// trash, its move into the uploader's private space and its final deletion, while a member who
// never could read it hears nothing and nobody gets the new row they may not read.
import { randomUUID } from 'node:crypto';
import type { RealtimeChannel } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { subscribed, waitFor } from './realtime-support';
import { newClient, signedInUser, type TestUser } from './support';

interface Change {
  eventType: string;
  new: Record<string, unknown>;
  old: Record<string, unknown>;
}

let owner: TestUser; // uploads and manages the files
let ana: TestUser; // reads the company's files
let carla: TestUser; // a member who reads none of the owner's private files
let org: string;
const channels: RealtimeChannel[] = [];

async function addWorker(user: TestUser) {
  const admin = newClient('service');
  const role = await admin.from('roles').select('id').eq('org_id', org).eq('key', 'worker').single();
  expect(role.error).toBeNull();
  expect(
    (await admin.from('memberships').insert({ user_id: user.id, org_id: org, role_id: role.data!.id })).error,
  ).toBeNull();
}

async function stored(visibility: string): Promise<string> {
  const body = Buffer.from('contenido');
  const r = await owner.client.rpc('reserve_file_upload', {
    p_org: org,
    p_name: 'plan.txt',
    p_size: body.length,
    p_mime: 'text/plain',
    p_visibility: visibility,
    p_folder: null,
    p_unit: null,
    p_conversation: null,
  });
  expect(r.error).toBeNull();
  const { file_id, path } = r.data as { file_id: string; path: string };
  expect((await owner.client.storage.from('org-files').upload(path, body)).error).toBeNull();
  expect((await owner.client.rpc('confirm_file_upload', { p_file: file_id })).error).toBeNull();
  return file_id;
}

// The changes of the company's files as a member's open files page hears them.
async function watch(who: TestUser): Promise<Change[]> {
  const got: Change[] = [];
  await who.client.realtime.setAuth();
  const ch = who.client
    .channel(`files:${org}:${who.id}:${randomUUID()}`)
    .on('postgres_changes', { event: '*', schema: 'public', table: 'files', filter: `org_id=eq.${org}` }, (p) =>
      got.push(p as unknown as Change),
    );
  channels.push(ch);
  await subscribed(ch);
  return got;
}

// Every change a watcher got for one file after it was stored, once a later change that every
// watcher may read arrived (the feed hands out changes in their order, so nothing about `file` can
// come after it). The file's own insert and confirmation may still reach a watcher that joined after
// them, and are left out.
async function settled(lists: Change[][], file: string, from: number[]): Promise<Change[][]> {
  await caughtUp(lists);
  const after = (c: Change) => c.eventType !== 'INSERT' && c.old?.status !== 'pending';
  return lists.map((l, i) => l.slice(from[i]).filter((c) => (c.new?.id === file || c.old?.id === file) && after(c)));
}

// Where each watcher's list stands once everything written so far reached it: a file stored now
// arrives after all that came before it. A test takes this before it acts, so that a late change of
// storing its own file is not counted as the action's.
async function caughtUp(lists: Change[][]): Promise<number[]> {
  const mark = await stored('org');
  await waitFor(() => lists.every((l) => l.some((c) => c.new?.id === mark)), 10_000);
  return lists.map((l) => l.length);
}

beforeAll(async () => {
  owner = await signedInUser('live-owner');
  ana = await signedInUser('live-ana');
  carla = await signedInUser('live-carla');
  const made = await owner.client.rpc('create_organization', {
    p_legal_name: 'Archivos en Vivo S.L.',
    p_trade_name: 'Archivos en Vivo',
    p_slug: `files-live-${randomUUID().slice(0, 8)}`,
    p_tax_id: null,
    p_timezone: 'Europe/Madrid',
    p_contact_email: null,
    p_contact_phone: null,
    p_country: null,
  });
  expect(made.error).toBeNull();
  org = made.data as string;
  await addWorker(ana);
  await addWorker(carla);
});

afterAll(async () => {
  for (const ch of channels) await ch.unsubscribe();
});

describe('a reader hears that a file left their reach', () => {
  test.each([
    ['sent to the trash', (id: string) => owner.client.rpc('trash_file', { p_file: id })],
    [
      "moved into the uploader's private space",
      (id: string) =>
        owner.client.rpc('move_file', { p_file: id, p_folder: null, p_visibility: 'private', p_unit: null }),
    ],
  ])('%s: the reader gets the update with the old row only', async (_, end) => {
    const id = await stored('org');
    const seen = await watch(ana);
    const from = await caughtUp([seen]);
    expect((await end(id)).error).toBeNull();
    const [mine] = await settled([seen], id, from);
    expect(mine).toHaveLength(1);
    expect(mine![0]!.eventType).toBe('UPDATE');
    expect(mine![0]!.old).toMatchObject({ id, status: 'ready', visibility: 'org' });
    // What the row became is not theirs to read.
    expect(mine![0]!.new).toEqual({ id });
  });

  test('moved out of the private space into the company: the reader gets the new row, and of the old one only its id', async () => {
    const id = await stored('private');
    const seen = await watch(ana);
    const from = await caughtUp([seen]);
    expect(
      (await owner.client.rpc('move_file', { p_file: id, p_folder: null, p_visibility: 'org', p_unit: null })).error,
    ).toBeNull();
    const [mine] = await settled([seen], id, from);
    expect(mine).toHaveLength(1);
    expect(mine![0]!.new).toMatchObject({ id, visibility: 'org', status: 'ready' });
    expect(mine![0]!.old).toEqual({ id });
  });

  test('deleted for good: the trash of its uploader drops it too', async () => {
    const id = await stored('org');
    const [reader, own] = [await watch(ana), await watch(owner)];
    const from = await caughtUp([reader, own]);
    expect((await owner.client.rpc('trash_file', { p_file: id })).error).toBeNull();
    const { data: row } = await owner.client.from('files').select('storage_path').eq('id', id).single();
    expect((await owner.client.storage.from('org-files').remove([row!.storage_path as string])).error).toBeNull();
    expect((await owner.client.rpc('purge_file', { p_file: id })).error).toBeNull();
    const [theirs, mine] = await settled([reader, own], id, from);
    // The reader lost the file with the trash; the uploader still saw it there until the delete.
    expect(theirs!.map((c) => c.eventType)).toEqual(['UPDATE']);
    expect(mine!.map((c) => c.eventType)).toEqual(['UPDATE', 'DELETE']);
    expect(mine![1]!.old).toMatchObject({ id, status: 'trashed' });
  });

  test('a member who never could read the file hears nothing of it, while its uploader hears all', async () => {
    const id = await stored('private');
    const [others, own] = [await watch(carla), await watch(owner)];
    const from = await caughtUp([others, own]);
    expect(
      (await owner.client.rpc('move_file', { p_file: id, p_folder: null, p_visibility: 'private', p_unit: null }))
        .error,
    ).toBeNull();
    expect((await owner.client.rpc('trash_file', { p_file: id })).error).toBeNull();
    const [theirs, mine] = await settled([others, own], id, from);
    expect(theirs).toEqual([]);
    expect(mine!.map((c) => [c.eventType, c.new?.status])).toEqual([
      ['UPDATE', 'ready'],
      ['UPDATE', 'trashed'],
    ]);
  });
});
