// Buckets and objects through the official client: uploads in both body forms, replacing, reading,
// removing, moving, copying, listing and signed links, and the row rules that keep each bucket to
// the people it belongs to.
import { createHmac, randomUUID } from 'node:crypto';
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import type { SupabaseClient } from '@supabase/supabase-js';
import { beforeAll, describe, expect, it } from 'vitest';
import { backendKeys, clusterSocketDir, clusterSql, newClient } from './support';
import { jwtSecret } from './realtime-support';

const PASSWORD = `Store-${randomUUID()}-9aZ`;
const storageUrl = () => `${backendKeys().url}/storage/v1`;

interface User {
  client: SupabaseClient;
  id: string;
}

async function newUser(): Promise<User> {
  const admin = newClient('service');
  const email = `storage-${randomUUID()}@example.test`;
  const created = await admin.auth.admin.createUser({ email, password: PASSWORD, email_confirm: true });
  expect(created.error).toBeNull();
  const client = newClient();
  const signed = await client.auth.signInWithPassword({ email, password: PASSWORD });
  expect(signed.error).toBeNull();
  return { client, id: created.data.user!.id };
}

async function newCompany(owner: User): Promise<string> {
  const { data, error } = await owner.client.rpc('create_organization', {
    p_legal_name: 'Almacenes de Prueba S.L.',
    p_trade_name: 'Almacenes',
    p_slug: `store-${randomUUID().slice(0, 12)}`,
    p_tax_id: null,
    p_timezone: 'Europe/Madrid',
    p_contact_email: null,
    p_contact_phone: null,
    p_country: null,
  });
  expect(error).toBeNull();
  return data as string;
}

// The path of a new file record of `size` bytes that `user` may upload to in org-files.
async function reservedPath(user: User, size: number, name = 'archivo.bin'): Promise<string> {
  const { data, error } = await user.client.rpc('reserve_file_upload', {
    p_org: org,
    p_name: name,
    p_size: size,
    p_mime: 'application/octet-stream',
    p_visibility: 'org',
    p_folder: null,
    p_unit: null,
    p_conversation: null,
  });
  expect(error).toBeNull();
  return (data as { path: string }).path;
}

// Adds a user to a company with its built-in worker role.
async function addWorker(org: string, user: User) {
  const admin = newClient('service');
  const role = await admin.from('roles').select('id').eq('org_id', org).eq('key', 'worker').single();
  expect(role.error).toBeNull();
  const { error } = await admin
    .from('memberships')
    .insert({ user_id: user.id, org_id: org, role_id: role.data!.id, status: 'active' });
  expect(error).toBeNull();
}

const png = (text: string) =>
  new Blob([Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47]), Buffer.from(text)])], { type: 'image/png' });
const bytesOf = async (b: Blob) => Buffer.from(await b.arrayBuffer());

// How a call was refused: the status and message it answered, for an exact check.
function refusal(r: { data?: unknown; error: unknown }): { status?: number; message?: string } {
  const e = r.error as { status?: number; message?: string } | null;
  expect(e, 'a refusal').not.toBeNull();
  if (r.data !== undefined) expect(r.data).toBeNull();
  return { status: e!.status, message: e!.message };
}
const NO_OBJECT = { status: 404, message: 'El archivo no existe o no tienes acceso a él.' };
const NO_BUCKET = { status: 404, message: 'El contenedor de archivos no existe.' };
const ROW_RULE = { status: 403, message: 'new row violates row-level security policy for table "objects"' };

let ana: User; // owner of the company
let bruno: User; // worker in Ana's company
let carla: User; // shares nothing with them
let org: string;

beforeAll(async () => {
  [ana, bruno, carla] = await Promise.all([newUser(), newUser(), newUser()]);
  org = await newCompany(ana);
  await addWorker(org, bruno);
});

describe('uploads and downloads', () => {
  it('stores a multipart upload and serves the same bytes and type', async () => {
    const path = `${ana.id}/${randomUUID()}.png`;
    const file = png('multipart\r\n--not-a-boundary\r\n\0end');
    const up = await ana.client.storage.from('avatars').upload(path, file);
    expect(up.error).toBeNull();
    expect(up.data).toMatchObject({ path, fullPath: `avatars/${path}` });
    expect(up.data!.id).toMatch(/^[0-9a-f-]{36}$/);

    const down = await ana.client.storage.from('avatars').download(path);
    expect(down.error).toBeNull();
    expect(await bytesOf(down.data!)).toEqual(await bytesOf(file));
    expect(down.data!.type).toBe('image/png');
  });

  it('stores a raw body with its content type, and names with spaces and accents', async () => {
    const body = Buffer.from('fecha;importe\n2026-01-01;10\n');
    const path = await reservedPath(ana, body.length, 'año fiscal.csv');
    const up = await ana.client.storage.from('org-files').upload(path, body, { contentType: 'text/csv' });
    expect(up.error).toBeNull();
    expect((await ana.client.rpc('confirm_file_upload', { p_file: path.split('/')[1] })).error).toBeNull();
    const down = await bruno.client.storage.from('org-files').download(path);
    expect(down.error).toBeNull();
    expect(await bytesOf(down.data!)).toEqual(body);
    expect(down.data!.type).toBe('text/csv');

    const named = `${ana.id}/año fiscal ${randomUUID()}.png`;
    const image = Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47]), Buffer.from('raw')]);
    expect(
      (await ana.client.storage.from('avatars').upload(named, image, { contentType: 'image/png' })).error,
    ).toBeNull();
    const back = await ana.client.storage.from('avatars').download(named);
    expect(await bytesOf(back.data!)).toEqual(image);
    expect(back.data!.type).toBe('image/png');
  });

  it('refuses to overwrite without upsert and replaces with it', async () => {
    const path = `${ana.id}/${randomUUID()}.png`;
    const bucket = ana.client.storage.from('avatars');
    expect((await bucket.upload(path, png('first'))).error).toBeNull();

    const again = await bucket.upload(path, png('second'));
    expect(again.error).not.toBeNull();
    expect((again.error as { status?: number }).status).toBe(409);
    expect(again.error!.message).toMatch(/duplicate key/);
    expect(await bytesOf((await bucket.download(path)).data!)).toEqual(await bytesOf(png('first')));

    expect((await bucket.upload(path, png('second'), { upsert: true })).error).toBeNull();
    expect(await bytesOf((await bucket.download(path)).data!)).toEqual(await bytesOf(png('second')));

    expect((await bucket.update(path, png('third'))).error).toBeNull();
    expect(await bytesOf((await bucket.download(path)).data!)).toEqual(await bytesOf(png('third')));
  });

  it('refuses what breaks the bucket limits', async () => {
    const bucket = ana.client.storage.from('avatars');
    const big = new Blob([new Uint8Array(5 * 1024 * 1024 + 1)], { type: 'image/png' });
    const cases: [string, Blob, number, string][] = [
      ['oversize', big, 413, 'El archivo supera el tamaño máximo permitido (5 MB).'],
      [
        'not an image',
        new Blob(['<html></html>'], { type: 'text/html' }),
        415,
        'Tipo de archivo no permitido: text/html.',
      ],
    ];
    for (const [what, file, status, message] of cases) {
      const path = `${ana.id}/${randomUUID()}.png`;
      expect(refusal(await bucket.upload(path, file)), what).toEqual({ status, message });
      expect(refusal(await bucket.download(path)), what).toEqual(NO_OBJECT);
    }
    // Past the size any request may have, the front door answers before the bucket is asked.
    const huge = await ana.client.storage
      .from('org-files')
      .upload(`${org}/${randomUUID()}`, new Blob([new Uint8Array(61 * 1024 * 1024)]));
    expect((huge.error as { status?: number }).status).toBe(413);
    // Exactly at the limit is fine, one byte more is not.
    const exact = new Blob([new Uint8Array(5 * 1024 * 1024)], { type: 'image/jpeg' });
    expect((await bucket.upload(`${ana.id}/${randomUUID()}.jpg`, exact)).error).toBeNull();
    const files = ana.client.storage.from('org-files');
    const fileLimit = 52_428_800;
    expect(
      (await files.upload(await reservedPath(ana, fileLimit), new Blob([new Uint8Array(fileLimit)]))).error,
    ).toBeNull();
    const over = await files.upload(`${org}/${randomUUID()}`, new Blob([new Uint8Array(fileLimit + 1)]));
    expect((over.error as { status?: number }).status).toBe(413);
  });

  it('refuses names that would leave the bucket', async () => {
    const token = (await ana.client.auth.getSession()).data.session!.access_token;
    const headers = { apikey: backendKeys().anon_key, Authorization: `Bearer ${token}`, 'content-type': 'image/png' };
    for (const name of [
      `${ana.id}/..%2Fx.png`,
      `${ana.id}%2F..%2F..%2Fx.png`,
      `${ana.id}/a%5c..%5cb.png`,
      `${ana.id}//x.png`,
      `${ana.id}/x%00.png`,
    ]) {
      const res = await fetch(`${storageUrl()}/object/avatars/${name}`, { method: 'POST', headers, body: 'x' });
      expect(res.status, name).toBe(400);
      expect(await res.json(), name).toMatchObject({
        statusCode: '400',
        error: expect.any(String),
        message: expect.any(String),
      });
    }
  });
});

describe('buckets and object details', () => {
  it('has the three buckets with their limits', async () => {
    const { data, error } = await ana.client.storage.listBuckets();
    expect(error).toBeNull();
    const byId = Object.fromEntries(data!.map((b) => [b.id, b]));
    expect(byId['avatars']).toMatchObject({ public: false, file_size_limit: 5242880, allowed_mime_types: ['image/*'] });
    expect(byId['org-files']).toMatchObject({ public: false, file_size_limit: 52428800, allowed_mime_types: null });
    expect(byId['org-logos']).toMatchObject({
      public: false,
      file_size_limit: 5242880,
      allowed_mime_types: ['image/png', 'image/jpeg', 'image/webp', 'image/svg+xml'],
    });
    expect(refusal(await ana.client.storage.getBucket('nope'))).toEqual(NO_BUCKET);
  });

  it('leaves making and changing buckets to the service role, and serves public ones openly', async () => {
    const admin = newClient('service').storage;
    const id = `pub-${randomUUID().slice(0, 8)}`;
    expect(
      await admin.createBucket(id, { public: true, fileSizeLimit: '1KB', allowedMimeTypes: ['text/*'] }),
    ).toMatchObject({ data: { name: id }, error: null });
    expect((await admin.getBucket(id)).data).toMatchObject({
      public: true,
      file_size_limit: 1024,
      allowed_mime_types: ['text/*'],
    });
    for (const who of [ana.client, newClient()]) {
      const refused = await who.storage.createBucket(`x-${randomUUID().slice(0, 8)}`, { public: true });
      expect((refused.error as { status?: number }).status).toBe(403);
      expect(refusal(await who.storage.updateBucket(id, { public: false }))).toEqual({
        status: 403,
        message: 'permission denied for table buckets',
      });
      expect(refusal(await who.storage.deleteBucket(id))).toEqual({
        status: 403,
        message: 'permission denied for table buckets',
      });
    }

    const bucket = admin.from(id);
    expect((await bucket.upload('hola.txt', Buffer.from('hola'), { contentType: 'text/plain' })).error).toBeNull();
    expect(refusal(await bucket.upload('big.txt', Buffer.alloc(1025), { contentType: 'text/plain' }))).toEqual({
      status: 413,
      message: 'El archivo supera el tamaño máximo permitido (1024 bytes).',
    });
    const open = await fetch(bucket.getPublicUrl('hola.txt').data.publicUrl);
    expect(open.status).toBe(200);
    expect(await open.text()).toBe('hola');
    const saved = await fetch(bucket.getPublicUrl('hola.txt', { download: 'saludo.txt' }).data.publicUrl);
    expect(saved.headers.get('content-disposition')).toContain('filename="saludo.txt"');

    expect((await admin.updateBucket(id, { public: false })).error).toBeNull();
    expect((await fetch(bucket.getPublicUrl('hola.txt').data.publicUrl)).status).toBe(404);
    const notEmpty = await admin.deleteBucket(id);
    expect((notEmpty.error as { status?: number }).status).toBe(409);
    expect((await admin.emptyBucket(id)).error).toBeNull();
    expect((await admin.deleteBucket(id)).error).toBeNull();
    expect(refusal(await admin.getBucket(id))).toEqual(NO_BUCKET);
  });

  it('answers info and exists for objects the caller may read', async () => {
    const path = `${ana.id}/${randomUUID()}.png`;
    const bucket = ana.client.storage.from('avatars');
    expect((await bucket.upload(path, png('info'))).error).toBeNull();
    const { data, error } = await bucket.info(path);
    expect(error).toBeNull();
    expect(data).toMatchObject({ name: path, bucketId: 'avatars', size: 8, contentType: 'image/png' });
    expect(await bucket.exists(path)).toMatchObject({ data: true });
    expect(await bucket.exists(`${ana.id}/nope.png`)).toMatchObject({ data: false });
    expect(await carla.client.storage.from('avatars').exists(path)).toMatchObject({ data: false });
  });

  it('serves byte ranges for media players', async () => {
    const path = await reservedPath(ana, 10);
    expect((await ana.client.storage.from('org-files').upload(path, Buffer.from('0123456789'))).error).toBeNull();
    const link = (await ana.client.storage.from('org-files').createSignedUrl(path, 60)).data!.signedUrl;
    const cases: [string, number, string, string | null][] = [
      ['bytes=2-4', 206, '234', 'bytes 2-4/10'],
      ['bytes=7-', 206, '789', 'bytes 7-9/10'],
      ['bytes=-2', 206, '89', 'bytes 8-9/10'],
      ['bytes=5-100', 206, '56789', 'bytes 5-9/10'],
      ['bytes=10-', 416, '', 'bytes */10'],
    ];
    for (const [range, status, body, contentRange] of cases) {
      const res = await fetch(link, { headers: { Range: range } });
      expect(res.status, range).toBe(status);
      expect(res.headers.get('content-range'), range).toBe(contentRange);
      if (status === 206) expect(await res.text(), range).toBe(body);
    }
  });
});

describe('removing, moving and copying', () => {
  it('removes the listed objects and answers what it removed', async () => {
    const bucket = ana.client.storage.from('avatars');
    const names = [`${ana.id}/${randomUUID()}.png`, `${ana.id}/${randomUUID()}.png`];
    for (const n of names) expect((await bucket.upload(n, png(n))).error).toBeNull();

    const { data, error } = await bucket.remove([...names, `${ana.id}/missing.png`]);
    expect(error).toBeNull();
    expect(data!.map((o) => o.name).sort()).toEqual([...names].sort());
    for (const n of names) expect(refusal(await bucket.download(n))).toEqual(NO_OBJECT);

    const again = await bucket.remove(names);
    expect(again).toMatchObject({ data: [], error: null });
  });

  it('moves and copies objects within the rules', async () => {
    const bucket = ana.client.storage.from('avatars');
    const a = `${ana.id}/${randomUUID()}.png`;
    const b = `${ana.id}/${randomUUID()}.png`;
    const c = `${ana.id}/${randomUUID()}.png`;
    expect((await bucket.upload(a, png('moved'))).error).toBeNull();

    expect(await bucket.move(a, b)).toMatchObject({ error: null, data: { message: 'Successfully moved' } });
    expect(refusal(await bucket.download(a))).toEqual(NO_OBJECT);
    expect(await bytesOf((await bucket.download(b)).data!)).toEqual(await bytesOf(png('moved')));

    expect(await bucket.copy(b, c)).toMatchObject({ error: null, data: { path: `avatars/${c}` } });
    expect(await bytesOf((await bucket.download(c)).data!)).toEqual(await bytesOf(png('moved')));
    // The copy lives on after its source is gone.
    expect((await bucket.remove([b])).data).toHaveLength(1);
    expect(await bytesOf((await bucket.download(c)).data!)).toEqual(await bytesOf(png('moved')));

    // Onto an existing name, and into someone else's folder.
    const d = `${ana.id}/${randomUUID()}.png`;
    expect((await bucket.upload(d, png('d'))).error).toBeNull();
    expect(refusal(await bucket.move(c, d))).toEqual({
      status: 409,
      message: 'duplicate key value violates unique constraint "objects_bucket_id_name_key"',
    });
    expect(refusal(await bucket.move(c, `${bruno.id}/stolen.png`))).toEqual(ROW_RULE);
    expect(refusal(await bucket.copy(c, `${bruno.id}/stolen.png`))).toEqual(ROW_RULE);
    expect((await bucket.download(c)).error).toBeNull();
  });

  it('moves between buckets within the destination limits', async () => {
    const files = ana.client.storage.from('org-files');
    const image = await reservedPath(ana, 10);
    const text = await reservedPath(ana, 5);
    expect((await files.upload(image, png('across'))).error).toBeNull();
    expect((await files.upload(text, Buffer.from('texto'), { contentType: 'text/plain' })).error).toBeNull();

    const target = `${ana.id}/${randomUUID()}.png`;
    expect((await files.move(image, target, { destinationBucket: 'avatars' })).error).toBeNull();
    expect(refusal(await files.download(image))).toEqual(NO_OBJECT);
    expect(await bytesOf((await ana.client.storage.from('avatars').download(target)).data!)).toEqual(
      await bytesOf(png('across')),
    );

    const refused = await files.move(text, `${ana.id}/${randomUUID()}.png`, { destinationBucket: 'avatars' });
    expect((refused.error as { status?: number }).status).toBe(415);
    expect(await (await files.download(text)).data!.text()).toBe('texto');
  });
});

describe('listing', () => {
  it('lists one level with folders, pages, sorting and search', async () => {
    // Nested names are made with the service role: the users' own rules allow none in these buckets.
    const base = `${ana.id}/lista-${randomUUID()}`;
    const bucket = ana.client.storage.from('avatars');
    const admin = newClient('service').storage.from('avatars');
    for (const n of ['b.txt', 'a.txt', 'c.txt', 'sub/x.txt', 'sub/y.txt', 'sub/deep/z.txt']) {
      expect((await admin.upload(`${base}/${n}`, Buffer.from(n), { contentType: 'image/png' })).error).toBeNull();
    }
    const all = await bucket.list(base);
    expect(all.error).toBeNull();
    expect(all.data!.map((e) => e.name)).toEqual(['a.txt', 'b.txt', 'c.txt', 'sub']);
    const sub = all.data!.find((e) => e.name === 'sub')!;
    expect(sub).toMatchObject({ id: null, metadata: null });
    const file = all.data!.find((e) => e.name === 'a.txt')!;
    expect(file.id).toMatch(/^[0-9a-f-]{36}$/);
    expect(file.metadata).toMatchObject({ size: 5, mimetype: 'image/png' });

    const cases: [Parameters<typeof bucket.list>[1], string[]][] = [
      [{ limit: 2 }, ['a.txt', 'b.txt']],
      [{ limit: 2, offset: 2 }, ['c.txt', 'sub']],
      [{ sortBy: { column: 'name', order: 'desc' } }, ['sub', 'c.txt', 'b.txt', 'a.txt']],
      [{ search: 'B' }, ['b.txt']],
      [{ search: '%' }, []],
    ];
    for (const [options, names] of cases) {
      const { data, error } = await bucket.list(base, options);
      expect(error, JSON.stringify(options)).toBeNull();
      expect(
        data!.map((e) => e.name),
        JSON.stringify(options),
      ).toEqual(names);
    }
    expect((await bucket.list(`${base}/sub`)).data!.map((e) => e.name)).toEqual(['deep', 'x.txt', 'y.txt']);

    const refused = await bucket.list(base, { sortBy: { column: 'name;drop', order: 'asc' } });
    expect(refusal(refused)).toEqual({ status: 400, message: 'No se puede ordenar por esa columna.' });
    // Someone outside the company sees nothing there.
    expect(await carla.client.storage.from('avatars').list(base)).toMatchObject({ data: [], error: null });
  });
});

describe('signed links', () => {
  let path: string;
  const content = png('signed');
  beforeAll(async () => {
    path = `${ana.id}/${randomUUID()}.png`;
    expect((await ana.client.storage.from('avatars').upload(path, content)).error).toBeNull();
  });

  it('makes a relative link that opens without credentials', async () => {
    const { data, error } = await ana.client.storage.from('avatars').createSignedUrl(path, 60);
    expect(error).toBeNull();
    const res = await fetch(data!.signedUrl);
    expect(res.status).toBe(200);
    expect(res.headers.get('content-type')).toBe('image/png');
    expect(res.headers.get('x-content-type-options')).toBe('nosniff');
    expect(res.headers.get('cache-control')).toBe('max-age=3600');
    expect(res.headers.get('content-disposition')).toBeNull();
    expect(Buffer.from(await res.arrayBuffer())).toEqual(await bytesOf(content));

    // The wire form: relative, capital URL, path as is.
    const token = (await ana.client.auth.getSession()).data.session!.access_token;
    const raw = await fetch(`${storageUrl()}/object/sign/avatars/${path}`, {
      method: 'POST',
      headers: { apikey: backendKeys().anon_key, Authorization: `Bearer ${token}`, 'content-type': 'application/json' },
      body: JSON.stringify({ expiresIn: 60 }),
    });
    const body = await raw.json();
    expect(body.signedURL).toMatch(new RegExp(`^/object/sign/avatars/${path}\\?token=[\\w-]+\\.[\\w-]+\\.[\\w-]+$`));
  });

  it('offers the file for saving with download', async () => {
    const bucket = ana.client.storage.from('avatars');
    const named = await bucket.createSignedUrl(path, 60, { download: 'foto de perfil.png' });
    const res = await fetch(named.data!.signedUrl);
    expect(res.status).toBe(200);
    expect(res.headers.get('content-disposition')).toBe(
      `attachment; filename="foto de perfil.png"; filename*=UTF-8''foto%20de%20perfil.png`,
    );
    const plain = await bucket.createSignedUrl(path, 60, { download: true });
    const res2 = await fetch(plain.data!.signedUrl);
    expect(res2.headers.get('content-disposition')).toContain(`filename="${path.split('/')[1]}"`);
  });

  it('refuses altered, expired and borrowed tokens', async () => {
    const bucket = ana.client.storage.from('avatars');
    const link = (await bucket.createSignedUrl(path, 60)).data!.signedUrl;
    const token = new URL(link).searchParams.get('token')!;
    const [head, payload = '', sig = ''] = token.split('.');
    const claims = JSON.parse(Buffer.from(payload, 'base64url').toString());
    const other = `${ana.id}/${randomUUID()}.png`;
    expect((await bucket.upload(other, png('other'))).error).toBeNull();
    const forgedPayload = Buffer.from(JSON.stringify({ ...claims, name: other, url: `avatars/${other}` })).toString(
      'base64url',
    );
    const base = `${storageUrl()}/object/sign/avatars`;
    const cases: [string, string][] = [
      ['another object', `${base}/${other}?token=${token}`],
      ['payload changed', `${base}/${other}?token=${head}.${forgedPayload}.${sig}`],
      ['signature changed', `${base}/${path}?token=${head}.${payload}.${sig.slice(0, -2)}AA`],
      ['an access token', `${base}/${path}?token=${(await ana.client.auth.getSession()).data.session!.access_token}`],
      ['no token', `${base}/${path}`],
    ];
    for (const [what, url] of cases) {
      const res = await fetch(url);
      expect(res.status, what).toBe(400);
      expect(await res.json(), what).toMatchObject({ statusCode: '400', error: 'InvalidJWT' });
    }
    // The same link as the backend would have signed it a minute ago for 30 s, instead of waiting.
    const now = Math.floor(Date.now() / 1000);
    const oldPayload = Buffer.from(JSON.stringify({ ...claims, iat: now - 60, exp: now - 30 })).toString('base64url');
    const oldSig = createHmac('sha256', jwtSecret()).update(`${head}.${oldPayload}`).digest('base64url');
    expect((await fetch(link)).status).toBe(200);
    const expired = await fetch(`${base}/${path}?token=${head}.${oldPayload}.${oldSig}`);
    expect(expired.status).toBe(400);
    expect(await expired.json()).toMatchObject({
      statusCode: '400',
      error: 'InvalidJWT',
      message: 'El enlace ha caducado.',
    });
  });

  it('signs several paths at once and says which failed', async () => {
    const { data, error } = await ana.client.storage.from('avatars').createSignedUrls([path, `${ana.id}/nope.png`], 60);
    expect(error).toBeNull();
    expect(data).toHaveLength(2);
    expect(data![0]).toMatchObject({ error: null, path });
    expect((await fetch(data![0]!.signedUrl!)).status).toBe(200);
    expect(data![1]).toMatchObject({
      error: 'Either the object does not exist or you do not have access to it',
      path: `${ana.id}/nope.png`,
      signedUrl: null,
    });
  });

  it('no longer serves a removed object', async () => {
    const bucket = ana.client.storage.from('avatars');
    const gone = `${ana.id}/${randomUUID()}.png`;
    expect((await bucket.upload(gone, png('gone'))).error).toBeNull();
    const link = (await bucket.createSignedUrl(gone, 60)).data!.signedUrl;
    expect((await bucket.remove([gone])).data).toHaveLength(1);
    expect((await fetch(link)).status).toBe(404);
  });
});

describe('row rules', () => {
  it('keeps avatars to their owner for writing and to co-members for reading', async () => {
    const mine = `${ana.id}/${randomUUID()}.png`;
    expect((await ana.client.storage.from('avatars').upload(mine, png('ana'))).error).toBeNull();

    // A co-member reads and signs; someone outside the company does neither.
    expect((await bruno.client.storage.from('avatars').download(mine)).error).toBeNull();
    expect((await bruno.client.storage.from('avatars').createSignedUrl(mine, 60)).error).toBeNull();
    expect(refusal(await carla.client.storage.from('avatars').download(mine))).toEqual(NO_OBJECT);
    expect(refusal(await carla.client.storage.from('avatars').createSignedUrl(mine, 60))).toEqual(NO_OBJECT);

    // Nobody else writes, replaces, moves or removes it.
    for (const who of [bruno, carla]) {
      const bucket = who.client.storage.from('avatars');
      const upsert = await bucket.upload(mine, png('taken'), { upsert: true });
      expect(upsert.error).not.toBeNull();
      expect(upsert.error!.message).toMatch(/row-level security/);
      expect(refusal(await bucket.update(mine, png('taken')))).toEqual(NO_OBJECT);
      expect(refusal(await bucket.move(mine, `${who.id}/taken.png`))).toEqual(NO_OBJECT);
      expect(await bucket.remove([mine])).toMatchObject({ data: [], error: null });
      const intoAna = await bucket.upload(`${ana.id}/${randomUUID()}.png`, png('x'));
      expect((intoAna.error as { status?: number }).status).toBe(403);
    }
    // What one may not read, one may not copy either.
    expect(refusal(await carla.client.storage.from('avatars').copy(mine, `${carla.id}/copied.png`))).toEqual(NO_OBJECT);
    expect(refusal(await carla.client.storage.from('avatars').download(`${carla.id}/copied.png`))).toEqual(NO_OBJECT);
    expect(await bytesOf((await ana.client.storage.from('avatars').download(mine)).data!)).toEqual(
      await bytesOf(png('ana')),
    );
  });

  it('gives the anonymous key nothing', async () => {
    const mine = `${ana.id}/${randomUUID()}.png`;
    expect((await ana.client.storage.from('avatars').upload(mine, png('a'))).error).toBeNull();
    const anon = newClient().storage.from('avatars');
    const up = await anon.upload(`anon/${randomUUID()}.png`, png('x'));
    expect((up.error as { status?: number }).status).toBe(403);
    expect(refusal(await anon.download(mine))).toEqual(NO_OBJECT);
    expect(refusal(await anon.createSignedUrl(mine, 60))).toEqual(NO_OBJECT);
    expect(await anon.list(ana.id)).toMatchObject({ data: [], error: null });
    expect(await anon.remove([mine])).toMatchObject({ data: [], error: null });
    expect((await ana.client.storage.from('avatars').download(mine)).error).toBeNull();
    const noKey = await fetch(`${storageUrl()}/object/avatars/${mine}`);
    expect(noKey.status).toBe(401);
    // A private bucket has no public address.
    const pub = await fetch(anon.getPublicUrl(mine).data.publicUrl);
    expect(pub.status).toBe(404);
  });

  it('lets org-files follow the file records and only managers write org-logos', async () => {
    // Written only by the uploader of a pending record, at its path; read by the company once ready.
    const file = await reservedPath(bruno, 3);
    const notReserved = await bruno.client.storage
      .from('org-files')
      .upload(`${org}/${randomUUID()}`, Buffer.from('doc'));
    expect((notReserved.error as { status?: number }).status).toBe(403);
    const byOther = await ana.client.storage.from('org-files').upload(file, Buffer.from('doc'));
    expect((byOther.error as { status?: number }).status).toBe(403);
    expect((await bruno.client.storage.from('org-files').upload(file, Buffer.from('doc'))).error).toBeNull();
    expect((await bruno.client.rpc('confirm_file_upload', { p_file: file.split('/')[1] })).error).toBeNull();
    expect((await ana.client.storage.from('org-files').download(file)).error).toBeNull();
    expect(refusal(await carla.client.storage.from('org-files').download(file))).toEqual(NO_OBJECT);
    const outsider = await carla.client.storage.from('org-files').upload(file, Buffer.from('x'));
    expect((outsider.error as { status?: number }).status).toBe(403);
    // The uploader removes; another plain member does not.
    const other = await reservedPath(ana, 1);
    expect((await ana.client.storage.from('org-files').upload(other, Buffer.from('y'))).error).toBeNull();
    expect(await bruno.client.storage.from('org-files').remove([other])).toMatchObject({ data: [], error: null });
    expect((await bruno.client.storage.from('org-files').remove([file])).data).toHaveLength(1);

    const logo = `${org}/logo-${randomUUID()}.svg`;
    const svg = new Blob(['<svg xmlns="http://www.w3.org/2000/svg"/>'], { type: 'image/svg+xml' });
    const byWorker = await bruno.client.storage.from('org-logos').upload(logo, svg);
    expect((byWorker.error as { status?: number }).status).toBe(403);
    expect((await ana.client.storage.from('org-logos').upload(logo, svg)).error).toBeNull();
    expect((await bruno.client.storage.from('org-logos').createSignedUrl(logo, 3600)).error).toBeNull();
    expect(refusal(await carla.client.storage.from('org-logos').createSignedUrl(logo, 3600))).toEqual(NO_OBJECT);
    expect(await bruno.client.storage.from('org-logos').remove([logo])).toMatchObject({ data: [], error: null });
    expect((await ana.client.storage.from('org-logos').remove([logo])).data).toHaveLength(1);
  });
});

// The bytes on disk follow the rows: one file per stored version, gone with its object, and nothing
// left behind by a refused write.
describe('files on disk', () => {
  // The backend's data folder: scripts/test names it, a backend started by hand uses the default.
  const dataDir = process.env.KAVIX_TEST_DATA_DIR ?? new URL('../../.local/test-run', import.meta.url).pathname;
  const root = () => join(dataDir, 'storage');
  beforeAll(() => {
    if (!existsSync(clusterSocketDir())) {
      throw new Error(`${dataDir} holds no running backend: set KAVIX_TEST_DATA_DIR to the backend's --data-dir`);
    }
  });
  const fileOf = (bucket: string, version: string) => join(root(), bucket, version.slice(0, 2), version);
  const allFiles = (bucket: string) =>
    existsSync(join(root(), bucket))
      ? readdirSync(join(root(), bucket), { recursive: true, withFileTypes: true })
          .filter((e) => e.isFile())
          .map((e) => join(e.parentPath, e.name))
          .sort()
      : [];

  it('keeps one file per object and removes replaced and removed ones', async () => {
    const bucket = ana.client.storage.from('avatars');
    const path = `${ana.id}/${randomUUID()}.png`;
    expect((await bucket.upload(path, png('v1'))).error).toBeNull();
    const v1 = (await bucket.info(path)).data!.version!;
    expect(existsSync(fileOf('avatars', v1))).toBe(true);

    expect((await bucket.upload(path, png('v2'), { upsert: true })).error).toBeNull();
    const v2 = (await bucket.info(path)).data!.version!;
    expect(v2).not.toBe(v1);
    expect(existsSync(fileOf('avatars', v1))).toBe(false);
    expect(existsSync(fileOf('avatars', v2))).toBe(true);

    expect((await bucket.remove([path])).data).toHaveLength(1);
    expect(existsSync(fileOf('avatars', v2))).toBe(false);
  });

  // Files of avatars added since `before` that no object names: what a write left behind. Other
  // test files upload avatars meanwhile; their files are named by their objects, a moment after
  // they are written, so a stray is asked for until there is none (or the wait ends).
  const strays = async (before: string[]) => {
    const old = new Set(before);
    let left: string[] = [];
    for (let i = 0; i < 50; i++) {
      const named = new Set(
        clusterSql(`select version from storage.objects where bucket_id = 'avatars'`)
          .split('\n')
          .filter(Boolean)
          .map((v) => fileOf('avatars', v)),
      );
      left = allFiles('avatars').filter((f) => !old.has(f) && !named.has(f));
      if (left.length === 0) break;
      await new Promise((r) => setTimeout(r, 100));
    }
    return left;
  };

  it('keeps one file when several replace the same object at once', async () => {
    const bucket = ana.client.storage.from('avatars');
    const before = allFiles('avatars');
    const path = `${ana.id}/${randomUUID()}.png`;
    const results = await Promise.all(
      Array.from({ length: 8 }, (_, i) => bucket.upload(path, png(`round ${i}`), { upsert: true })),
    );
    for (const r of results) expect(r.error).toBeNull();
    const version = (await bucket.info(path)).data!.version!;
    expect(existsSync(fileOf('avatars', version))).toBe(true);
    expect(await strays(before)).toEqual([]);
    expect((await bucket.remove([path])).data).toHaveLength(1);
    expect(existsSync(fileOf('avatars', version))).toBe(false);
  });

  it('leaves no file behind a refused upload', async () => {
    const before = allFiles('avatars');
    const taken = `${ana.id}/${randomUUID()}.png`;
    expect((await ana.client.storage.from('avatars').upload(taken, png('x'))).error).toBeNull();
    const version = (await ana.client.storage.from('avatars').info(taken)).data!.version!;
    const refusals = [
      bruno.client.storage.from('avatars').upload(`${ana.id}/${randomUUID()}.png`, png('x')),
      bruno.client.storage.from('avatars').upload(taken, png('y'), { upsert: true }),
      ana.client.storage.from('avatars').upload(taken, png('z')),
      newClient().storage.from('avatars').upload(`${randomUUID()}/a.png`, png('x')),
      ana.client.storage
        .from('avatars')
        .upload(`${ana.id}/${randomUUID()}.txt`, new Blob(['t'], { type: 'text/plain' })),
    ];
    expect((await Promise.all(refusals)).map(refusal)).toEqual([
      ROW_RULE,
      ROW_RULE,
      { status: 409, message: 'duplicate key value violates unique constraint "objects_bucket_id_name_key"' },
      ROW_RULE,
      { status: 415, message: 'Tipo de archivo no permitido: text/plain.' },
    ]);
    expect(await strays(before)).toEqual([]);
    expect(existsSync(fileOf('avatars', version))).toBe(true);
    expect((await ana.client.storage.from('avatars').remove([taken])).data).toHaveLength(1);
    expect(existsSync(fileOf('avatars', version))).toBe(false);
  });
});
