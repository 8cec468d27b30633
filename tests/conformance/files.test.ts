// Company files and the organisation structure through the official client: reservations within
// the size and quota limits, uploads only to a reserved path, confirmation, who reads what by space,
// share and trash, signed links and signed uploads, final deletion down to the bytes on disk, and
// the row rules of units, unit members and job titles.
import { randomUUID } from 'node:crypto';
import { existsSync, readdirSync } from 'node:fs';
import { request } from 'node:http';
import { join } from 'node:path';
import type { SupabaseClient } from '@supabase/supabase-js';
import { beforeAll, describe, expect, it } from 'vitest';
import { backendKeys, newClient, signedInUser, type TestUser, testDataDir } from './support';

const MAX = 52_428_800;

async function newCompany(owner: TestUser, name = 'Archivos'): Promise<string> {
  const { data, error } = await owner.client.rpc('create_organization', {
    p_legal_name: `${name} de Prueba S.L.`,
    p_trade_name: name,
    p_slug: `files-${randomUUID().slice(0, 12)}`,
    p_tax_id: null,
    p_timezone: 'Europe/Madrid',
    p_contact_email: null,
    p_contact_phone: null,
    p_country: null,
  });
  expect(error).toBeNull();
  return data as string;
}

async function addWorker(org: string, user: TestUser) {
  const admin = newClient('service');
  const role = await admin.from('roles').select('id').eq('org_id', org).eq('key', 'worker').single();
  expect(role.error).toBeNull();
  const { error } = await admin.from('memberships').insert({ user_id: user.id, org_id: org, role_id: role.data!.id });
  expect(error).toBeNull();
}

interface Target {
  visibility?: string;
  folder?: string | null;
  unit?: string | null;
}

function reserve(who: TestUser, org: string, size: number, name = 'informe.txt', t: Target = {}) {
  return who.client.rpc('reserve_file_upload', {
    p_org: org,
    p_name: name,
    p_size: size,
    p_mime: 'text/plain',
    p_visibility: t.visibility ?? 'org',
    p_folder: t.folder ?? null,
    p_unit: t.unit ?? null,
    p_conversation: null,
  });
}

// Reserve, upload and confirm: the file id and path of a ready file.
async function stored(who: TestUser, org: string, text: string, t: Target = {}, name = 'nota.txt') {
  const body = Buffer.from(text);
  const r = await reserve(who, org, body.length, name, t);
  expect(r.error).toBeNull();
  const { file_id, path } = r.data as { file_id: string; path: string };
  expect(
    (await who.client.storage.from('org-files').upload(path, body, { contentType: 'text/plain' })).error,
  ).toBeNull();
  expect((await who.client.rpc('confirm_file_upload', { p_file: file_id })).error).toBeNull();
  return { id: file_id, path };
}

const ids = async (client: SupabaseClient, org: string) => {
  const { data, error } = await client.from('files').select('id').eq('org_id', org).eq('status', 'ready');
  expect(error).toBeNull();
  return (data ?? []).map((r) => r.id as string);
};

let owner: TestUser; // owner of the company (holds files.manage)
let ana: TestUser; // worker
let bruno: TestUser; // worker
let outsider: TestUser; // owner of another company
let org: string;
let otherOrg: string;

beforeAll(async () => {
  const users = await Promise.all(['files-owner', 'files-ana', 'files-bruno', 'files-out'].map((p) => signedInUser(p)));
  [owner, ana, bruno, outsider] = users as [TestUser, TestUser, TestUser, TestUser];
  org = await newCompany(owner);
  otherOrg = await newCompany(outsider, 'Ajena');
  await addWorker(org, ana);
  await addWorker(org, bruno);
});

describe('reservations', () => {
  it('refuses each upload the limits or the rules forbid, by its code and marker', async () => {
    const cases: [string, () => PromiseLike<{ error: { code?: string; message: string } | null }>, string, RegExp][] = [
      [
        'one byte over the file limit',
        () => reserve(ana, org, MAX + 1, 'grande.bin'),
        '22023',
        /^STORAGE_FILE: «grande\.bin» supera el máximo de 50 MB por archivo\.$/,
      ],
      ['an empty file', () => reserve(ana, org, 0, 'vacio.txt'), '22023', /^«vacio\.txt» está vacío\.$/],
      ['a company one is not in', () => reserve(ana, otherOrg, 10), '42501', /^No perteneces a esta empresa\.$/],
      [
        'a team one is not in',
        async () => {
          const unit = await owner.client
            .from('org_units')
            .insert({ org_id: org, name: 'Cerrado', kind: 'team' })
            .select('id')
            .single();
          return reserve(ana, org, 10, 'x.txt', { visibility: 'unit', unit: unit.data!.id });
        },
        '42501',
        /^No puedes subir archivos a este espacio\.$/,
      ],
      [
        'a folder of someone else',
        async () => {
          const folder = await bruno.client.rpc('create_folder', {
            p_org: org,
            p_name: 'De Bruno',
            p_visibility: 'private',
          });
          return reserve(ana, org, 10, 'x.txt', { visibility: 'private', folder: folder.data as string });
        },
        '22023',
        /^La carpeta no existe o no pertenece a este espacio\.$/,
      ],
      [
        'an unknown visibility',
        () => reserve(ana, org, 10, 'x.txt', { visibility: 'public' }),
        '22023',
        /^Visibilidad no válida/,
      ],
    ];
    for (const [what, call, code, message] of cases) {
      const { error } = await call();
      expect(error, what).not.toBeNull();
      expect(error!.code, what).toBe(code);
      expect(error!.message, what).toMatch(message);
    }
    // Exactly at the limit is fine.
    const exact = await reserve(ana, org, MAX, 'justo.bin');
    expect(exact.error).toBeNull();
    expect(
      (await ana.client.rpc('purge_file', { p_file: (exact.data as { file_id: string }).file_id })).error,
    ).toBeNull();
  });

  it('cuts a long name to 255 characters and keeps its extension', async () => {
    const long = 'informe trimestral '.repeat(20);
    const cases: [string, string, RegExp][] = [
      ['with an extension', `${long}.pdf`, /^informe trimestral .*\.pdf$/],
      ['with a compound extension', `${long}.tar.gz`, /\.tar\.gz$|\.gz$/],
      ['without one', long, /^informe trimestral /],
    ];
    for (const [what, name, shape] of cases) {
      const r = await reserve(ana, org, 3, name);
      expect(r.error, what).toBeNull();
      const { file_id } = r.data as { file_id: string };
      const row = await ana.client.from('files').select('name').eq('id', file_id).single();
      expect(row.data!.name.length, what).toBeLessThanOrEqual(255);
      expect(row.data!.name.length, what).toBeGreaterThanOrEqual(250);
      expect(row.data!.name, what).toMatch(shape);
      expect((await ana.client.rpc('purge_file', { p_file: file_id })).error).toBeNull();
    }
    const pdf = await reserve(ana, org, 3, `${long}.pdf`);
    const row = await ana.client
      .from('files')
      .select('name')
      .eq('id', (pdf.data as { file_id: string }).file_id)
      .single();
    expect(row.data!.name).toBe(`${long.slice(0, 251).trimEnd()}.pdf`);
    expect(
      (await ana.client.rpc('purge_file', { p_file: (pdf.data as { file_id: string }).file_id })).error,
    ).toBeNull();
  });

  it('counts the files in the trash against the quota until they are purged', async () => {
    const company = await newCompany(owner, 'Papelera');
    const used = async () =>
      ((await owner.client.rpc('storage_usage', { p_org: company })).data as { used: number }).used;
    const f = await stored(owner, company, 'en la papelera');
    expect(await used()).toBe(14);
    expect((await owner.client.rpc('trash_file', { p_file: f.id })).error).toBeNull();
    expect(await used()).toBe(14);
    expect((await owner.client.rpc('purge_file', { p_file: f.id })).error).toBeNull();
    expect(await used()).toBe(0);
  });

  it('counts reservations against the quota, so the reservation is the authority', async () => {
    const company = await newCompany(owner, 'Cupo');
    const usage = await owner.client.rpc('storage_usage', { p_org: company });
    expect(usage.error).toBeNull();
    const { used, quota } = usage.data as { used: number; quota: number };
    expect(used).toBe(0);
    const held: string[] = [];
    for (let left = quota; left >= MAX; left -= MAX) {
      const r = await reserve(owner, company, MAX, 'relleno.bin');
      expect(r.error).toBeNull();
      held.push((r.data as { file_id: string }).file_id);
    }
    const refused = await reserve(owner, company, MAX, 'uno más.bin');
    expect(refused.error!.code).toBe('P0001');
    expect(refused.error!.message).toMatch(
      /^STORAGE_QUOTA: No hay espacio para «uno más\.bin»: la empresa usa \d+(\.\d)? MB de \d+ MB\./,
    );
    expect((await owner.client.rpc('storage_usage', { p_org: company })).data).toMatchObject({
      used: held.length * MAX,
    });
    // Purging gives the space back.
    for (const id of held) expect((await owner.client.rpc('purge_file', { p_file: id })).error).toBeNull();
    expect((await reserve(owner, company, MAX, 'ahora sí.bin')).error).toBeNull();
  });
});

describe('uploads', () => {
  it('takes bytes only at a reserved path, by its uploader, once, and confirms only the reserved size', async () => {
    const r = await reserve(ana, org, 5, 'cinco.txt');
    const { file_id, path } = r.data as { file_id: string; path: string };
    expect(path).toBe(`${org}/${file_id}`);
    const files = (who: TestUser) => who.client.storage.from('org-files');
    const refusals: [string, Promise<{ error: unknown }>, number][] = [
      ['a path nobody reserved', files(ana).upload(`${org}/${randomUUID()}`, Buffer.from('hola!')), 403],
      ['another member', files(bruno).upload(path, Buffer.from('hola!')), 403],
      ['another company', files(outsider).upload(path, Buffer.from('hola!')), 403],
    ];
    for (const [what, call, status] of refusals)
      expect(((await call).error as { status?: number }).status, what).toBe(status);
    // More bytes than reserved are never stored at the path, however they come.
    const link = (await ana.client.storage.from('org-files').createSignedUploadUrl(path)).data!;
    const over: [string, () => Promise<{ error: unknown }>][] = [
      ['an upload', () => files(ana).upload(path, Buffer.from('hola!!'))],
      ['an upsert', () => files(ana).upload(path, Buffer.from('hola!!'), { upsert: true })],
      [
        'a signed upload',
        () => newClient().storage.from('org-files').uploadToSignedUrl(path, link.token, Buffer.from('hola!!')),
      ],
    ];
    for (const [what, call] of over) expect(((await call()).error as { status?: number }).status, what).toBe(413);
    expect((await ana.client.storage.from('org-files').info(path)).error).not.toBeNull();
    // Until it is confirmed, nobody else sees the record; fewer bytes than reserved do not confirm.
    expect((await ana.client.storage.from('org-files').upload(path, Buffer.from('x'))).error).toBeNull();
    expect(await ids(bruno.client, org)).not.toContain(file_id);
    const wrong = await ana.client.rpc('confirm_file_upload', { p_file: file_id });
    expect(wrong.error!.message).toBe('El archivo subido de «cinco.txt» no tiene el tamaño reservado.');
    expect(
      (await ana.client.storage.from('org-files').upload(path, Buffer.from('hola!!'), { upsert: true })).error,
    ).toMatchObject({ status: 413 });
    expect((await ana.client.storage.from('org-files').info(path)).data).toMatchObject({ size: 1 });
    expect((await ana.client.rpc('purge_file', { p_file: file_id })).error).toBeNull();

    const done = await stored(ana, org, 'lista');
    expect(await ids(bruno.client, org)).toContain(done.id);
    const again = await ana.client.rpc('confirm_file_upload', { p_file: done.id });
    expect(again.error!.message).toBe('Esta subida ya se confirmó.');
    // A ready file's object is never written again.
    const overwrite = await ana.client.storage
      .from('org-files')
      .upload(done.path, Buffer.from('otra!'), { upsert: true });
    expect((overwrite.error as { status?: number }).status).toBe(403);
  });

  it('uploads through a signed upload link made for a reserved path', async () => {
    const body = Buffer.from('firmado');
    const r = await reserve(ana, org, body.length, 'firmado.txt');
    const { file_id, path } = r.data as { file_id: string; path: string };
    const bucket = ana.client.storage.from('org-files');
    const link = await bucket.createSignedUploadUrl(path);
    expect(link.error).toBeNull();
    expect(link.data!.signedUrl).toContain(`/storage/v1/object/upload/sign/org-files/${path}?token=`);
    // Another path with this token, or a token for a path one may not write, is refused.
    const elsewhere = await bucket.uploadToSignedUrl(`${org}/${randomUUID()}`, link.data!.token, body);
    expect((elsewhere.error as { status?: number }).status).toBe(400);
    const notMine = await bruno.client.storage.from('org-files').createSignedUploadUrl(path);
    expect((notMine.error as { status?: number }).status).toBe(403);
    // A download link's token does not upload, and an upload token does not download.
    const up = await newClient()
      .storage.from('org-files')
      .uploadToSignedUrl(path, link.data!.token, body, { contentType: 'text/plain' });
    expect(up.error).toBeNull();
    expect((await ana.client.rpc('confirm_file_upload', { p_file: file_id })).error).toBeNull();
    const read = await fetch(link.data!.signedUrl.replace('/object/upload/sign/', '/object/sign/'));
    expect(read.status).toBe(400);
    const download = (await bucket.createSignedUrl(path, 60)).data!.signedUrl;
    const token = new URL(download).searchParams.get('token')!;
    const misuse = await bucket.uploadToSignedUrl(path, token, body);
    expect((misuse.error as { status?: number }).status).toBe(400);
    expect(await (await fetch(download)).text()).toBe('firmado');
  });

  it('keeps the bodies of storage requests that are no uploads small', async () => {
    const token = (await ana.client.auth.getSession()).data.session!.access_token;
    const res = await fetch(`${backendKeys().url}/storage/v1/object/list/org-files`, {
      method: 'POST',
      headers: { apikey: backendKeys().anon_key, Authorization: `Bearer ${token}`, 'content-type': 'application/json' },
      body: JSON.stringify({ prefix: org, pad: 'x'.repeat(2 * 1024 * 1024) }),
    });
    expect(res.status).toBe(413);
    expect(await res.json()).toMatchObject({ statusCode: '413', error: 'Payload too large' });
  });

  it('answers a client that waits for 100 Continue before sending a large body', async () => {
    const body = Buffer.alloc(2 * 1024 * 1024, 5);
    const r = await reserve(ana, org, body.length, 'espera.bin');
    const { path } = r.data as { path: string };
    const link = (await ana.client.storage.from('org-files').createSignedUploadUrl(path)).data!.signedUrl;
    const token = (await ana.client.auth.getSession()).data.session!.access_token;
    const status = await new Promise<{ continued: boolean; status: number }>((resolve, reject) => {
      let continued = false;
      const req = request(
        link,
        {
          method: 'PUT',
          headers: {
            Authorization: `Bearer ${token}`,
            'Content-Type': 'application/octet-stream',
            'Content-Length': body.length,
            Expect: '100-continue',
          },
        },
        (res) => {
          res.resume();
          res.on('end', () => resolve({ continued, status: res.statusCode ?? 0 }));
        },
      );
      req.on('continue', () => {
        continued = true;
        req.end(body);
      });
      req.on('error', reject);
    });
    expect(status).toEqual({ continued: true, status: 200 });
    expect((await ana.client.storage.from('org-files').info(path)).data).toMatchObject({ size: body.length });
  });
});

describe('who reads what', () => {
  it('keeps each space to its people, and shares and trash move files in and out of sight', async () => {
    const unit = (
      await owner.client
        .from('org_units')
        .insert({ org_id: org, name: 'Logística', kind: 'team' })
        .select('id')
        .single()
    ).data!.id as string;
    expect(
      (await owner.client.from('org_unit_members').insert({ unit_id: unit, user_id: ana.id, org_id: org })).error,
    ).toBeNull();
    const own = await stored(ana, org, 'privado', { visibility: 'private' });
    const company = await stored(ana, org, 'empresa', { visibility: 'org' });
    const team = await stored(ana, org, 'equipo', { visibility: 'unit', unit });

    const seen = async (who: TestUser) => new Set(await ids(who.client, org));
    const table: [string, TestUser, string[], string[]][] = [
      ['the uploader', ana, [own.id, company.id, team.id], []],
      ['a colleague outside the team', bruno, [company.id], [own.id, team.id]],
      ['a files manager', owner, [own.id, company.id, team.id], []],
      ['another company', outsider, [], [own.id, company.id, team.id]],
    ];
    for (const [who, user, visible, hidden] of table) {
      const s = await seen(user);
      for (const id of visible) expect(s.has(id), `${who} sees ${id}`).toBe(true);
      for (const id of hidden) expect(s.has(id), `${who} does not see ${id}`).toBe(false);
    }
    // Signed links only for what one may read.
    const sign = (who: TestUser, path: string) => who.client.storage.from('org-files').createSignedUrl(path, 300);
    expect((await sign(bruno, company.path)).data?.signedUrl).toBeTruthy();
    // Each refusal is the one of an object one may not see: 404 NoSuchKey, no link.
    const hidden = { status: 404, code: 'NoSuchKey' };
    for (const [what, call] of [
      ['a colleague signs a private file', sign(bruno, own.path)],
      ['another company signs a company file', sign(outsider, company.path)],
      ['another company downloads it', outsider.client.storage.from('org-files').download(company.path)],
    ] as const) {
      const r = await call;
      expect(r.data, what).toBeNull();
      expect(r.error, what).toMatchObject(hidden);
    }

    // A share opens a private file to that person alone.
    const shared = await ana.client.rpc('share_file', { p_file: own.id, p_users: [bruno.id, ana.id, outsider.id] });
    expect(shared).toMatchObject({ error: null, data: 1 });
    expect((await ana.client.rpc('share_file', { p_file: own.id, p_users: [bruno.id] })).data).toBe(0);
    expect((await seen(bruno)).has(own.id)).toBe(true);
    expect((await sign(bruno, own.path)).data?.signedUrl).toBeTruthy();
    const myShares = await bruno.client.from('file_shares').select('file_id').eq('user_id', bruno.id).eq('org_id', org);
    expect(myShares.data).toEqual([{ file_id: own.id }]);
    // Bruno may not share Ana's private file on, nor rename, move or trash it.
    const refusals: [string, string, Record<string, unknown>, string][] = [
      ['share', 'share_file', { p_file: own.id, p_users: [owner.id] }, 'No puedes compartir este archivo.'],
      ['rename', 'rename_file', { p_file: company.id, p_name: 'mío' }, 'No puedes cambiar este archivo.'],
      [
        'move',
        'move_file',
        { p_file: company.id, p_folder: null, p_visibility: 'private', p_unit: null },
        'No puedes mover este archivo.',
      ],
      ['trash', 'trash_file', { p_file: company.id }, 'No puedes enviar este archivo a la papelera.'],
      ['purge', 'purge_file', { p_file: company.id }, 'No puedes eliminar este archivo.'],
    ];
    for (const [what, fn, args, message] of refusals) {
      const { error } = await bruno.client.rpc(fn, args);
      expect(error?.code, what).toBe('42501');
      expect(error?.message, what).toBe(message);
    }
    // Anyone may share a company file; only the sharer, the uploader or a manager removes a share.
    expect((await bruno.client.rpc('share_file', { p_file: company.id, p_users: [owner.id] })).data).toBe(1);
    const unshare = await ana.client.rpc('unshare_file', { p_file: own.id, p_user: bruno.id });
    expect(unshare.error).toBeNull();
    expect((await seen(bruno)).has(own.id)).toBe(false);

    // In the trash a file is no longer ready anywhere; restored, it is back.
    expect((await ana.client.rpc('trash_file', { p_file: company.id })).error).toBeNull();
    expect((await seen(bruno)).has(company.id)).toBe(false);
    expect((await seen(ana)).has(company.id)).toBe(false);
    expect(await sign(bruno, company.path)).toMatchObject({ data: null, error: hidden });
    const trash = await ana.client.rpc('my_trash', { p_org: org });
    expect((trash.data as { id: string }[]).map((f) => f.id)).toContain(company.id);
    expect(
      ((await bruno.client.rpc('my_trash', { p_org: org })).data as { id: string }[]).map((f) => f.id),
    ).not.toContain(company.id);
    expect((await ana.client.rpc('restore_file', { p_file: company.id })).error).toBeNull();
    expect((await seen(bruno)).has(company.id)).toBe(true);
  });

  it('moves between spaces and folders, and a trashed folder takes its files along', async () => {
    const folder = (await ana.client.rpc('create_folder', { p_org: org, p_name: 'Facturas', p_visibility: 'org' }))
      .data as string;
    const sub = await ana.client.rpc('create_folder', {
      p_org: org,
      p_name: 'Enero',
      p_visibility: 'org',
      p_parent: folder,
    });
    expect(sub.error).toBeNull();
    const f = await stored(ana, org, 'mover');
    expect((await ana.client.rpc('move_file', { p_file: f.id, p_folder: sub.data })).error).toBeNull();
    const row = async () =>
      (await ana.client.from('files').select('visibility,folder_id,unit_id,status').eq('id', f.id).single()).data;
    expect(await row()).toMatchObject({ visibility: 'org', folder_id: sub.data, unit_id: null });
    expect(
      (await ana.client.rpc('move_file', { p_file: f.id, p_folder: null, p_visibility: 'private', p_unit: null }))
        .error,
    ).toBeNull();
    expect(await row()).toMatchObject({ visibility: 'private', folder_id: null });
    expect((await ana.client.rpc('move_file', { p_file: f.id, p_folder: sub.data })).error).toBeNull();

    expect((await bruno.client.rpc('trash_folder', { p_folder: folder })).error?.code).toBe('42501');
    expect((await ana.client.rpc('trash_folder', { p_folder: folder })).error).toBeNull();
    expect(await row()).toMatchObject({ status: 'trashed' });
    const folders = await ana.client.from('file_folders').select('id').eq('org_id', org).is('deleted_at', null);
    expect((folders.data ?? []).map((d) => d.id)).not.toContain(sub.data);
    // Restored, the file comes back at the top of its space, since its folder is in the trash.
    expect((await ana.client.rpc('restore_file', { p_file: f.id })).error).toBeNull();
    expect(await row()).toMatchObject({ status: 'ready', folder_id: null, visibility: 'org' });
  });
});

describe('reservations whose upload died', () => {
  // Polls `probe` until it holds; the backend's release runs every few seconds in test mode.
  const eventually = async (probe: () => Promise<boolean>, timeoutMs = 45_000) => {
    const end = Date.now() + timeoutMs;
    while (!(await probe())) {
      if (Date.now() > end) return false;
      await new Promise((r) => setTimeout(r, 200));
    }
    return true;
  };

  it('are released once idle, while an upload under way keeps its reservation', async () => {
    const company = await newCompany(owner, 'Cortada');
    const abandoned = (await reserve(owner, company, 5, 'cortada.txt')).data as { file_id: string };
    const slow = (await reserve(owner, company, 6, 'lenta.txt')).data as { file_id: string; path: string };
    const token = (await owner.client.auth.getSession()).data.session!.access_token;
    // The slow upload sends half its body and waits.
    const req = request(`${backendKeys().url}/storage/v1/object/org-files/${slow.path}`, {
      method: 'POST',
      headers: {
        apikey: backendKeys().anon_key,
        Authorization: `Bearer ${token}`,
        'Content-Type': 'text/plain',
        'Content-Length': 6,
      },
    });
    const answered = new Promise<number>((resolve, reject) => {
      req.on('response', (res) => {
        res.resume();
        resolve(res.statusCode ?? 0);
      });
      req.on('error', reject);
    });
    req.write('len');
    const gone = async () =>
      ((await owner.client.from('files').select('id').eq('id', abandoned.file_id)).data ?? [{}]).length === 0;
    expect(await eventually(gone)).toBe(true);
    expect((await owner.client.rpc('storage_usage', { p_org: company })).data).toMatchObject({ used: 6 });
    req.end('ta!');
    expect(await answered).toBe(200);
    expect((await owner.client.rpc('confirm_file_upload', { p_file: slow.file_id })).error).toBeNull();
    expect((await owner.client.rpc('storage_usage', { p_org: company })).data).toMatchObject({ used: 6 });
  }, 60_000);
});

describe('signed links', () => {
  it('serve a company file only while it is out of the trash and its signer may still read it', async () => {
    const leaver = await signedInUser('files-leaver');
    await addWorker(org, leaver);
    const f = await stored(ana, org, 'enlace firmado');
    const sign = async (who: TestUser, seconds: number) => {
      const r = await who.client.storage.from('org-files').createSignedUrl(f.path, seconds);
      expect(r.error).toBeNull();
      return r.data!.signedUrl;
    };
    const links = { colleague: await sign(bruno, 600), leaver: await sign(leaver, 365 * 24 * 3600) };
    const statuses = async () => ({
      colleague: (await fetch(links.colleague)).status,
      leaver: (await fetch(links.leaver)).status,
    });
    expect(await (await fetch(links.colleague)).text()).toBe('enlace firmado');
    expect(await statuses()).toEqual({ colleague: 200, leaver: 200 });
    expect((await ana.client.rpc('trash_file', { p_file: f.id })).error).toBeNull();
    expect(await statuses()).toEqual({ colleague: 404, leaver: 404 });
    expect((await ana.client.rpc('restore_file', { p_file: f.id })).error).toBeNull();
    expect(await statuses()).toEqual({ colleague: 200, leaver: 200 });
    const removed = await newClient('service').from('memberships').delete().eq('user_id', leaver.id).eq('org_id', org);
    expect(removed.error).toBeNull();
    expect((await leaver.client.storage.from('org-files').download(f.path)).error).toMatchObject({
      status: 404,
      code: 'NoSuchKey',
    });
    expect(await statuses()).toEqual({ colleague: 200, leaver: 404 });
  });
});

describe('deleting for good', () => {
  const root = () => join(testDataDir(), 'storage', 'org-files');
  const versionFiles = () =>
    existsSync(root())
      ? readdirSync(root(), { recursive: true, withFileTypes: true })
          .filter((e) => e.isFile())
          .map((e) => join(e.parentPath, e.name))
      : [];
  const until = async (ok: () => boolean) => {
    for (let i = 0; i < 100 && !ok(); i++) await new Promise((r) => setTimeout(r, 100));
    return ok();
  };

  it('leaves no bytes on disk, whether the object was removed first or only the record purged', async () => {
    for (const removeFirst of [true, false]) {
      const f = await stored(ana, org, `definitivo ${removeFirst}`);
      const version = (await ana.client.storage.from('org-files').info(f.path)).data!.version!;
      const onDisk = () => versionFiles().some((p) => p.endsWith(version));
      expect(onDisk()).toBe(true);
      expect((await ana.client.rpc('trash_file', { p_file: f.id })).error).toBeNull();
      if (removeFirst) expect((await ana.client.storage.from('org-files').remove([f.path])).data).toHaveLength(1);
      expect((await ana.client.rpc('purge_file', { p_file: f.id })).error).toBeNull();
      expect(await until(() => !onDisk()), `removed first: ${removeFirst}`).toBe(true);
      expect((await ana.client.from('files').select('id').eq('id', f.id)).data).toEqual([]);
    }
  });
});

describe('organisation structure', () => {
  it('is read by the company and written by structure managers; unit members take the unit’s company', async () => {
    const made = await owner.client
      .from('org_units')
      .insert({ org_id: org, name: 'Ventas', kind: 'department' })
      .select('*')
      .single();
    expect(made.error).toBeNull();
    expect(made.data).toMatchObject({ color: 'teal', icon: 'users', is_archived: false, parent_id: null });
    const unit = made.data!.id as string;
    const refusals: [string, PromiseLike<{ error: { code?: string } | null }>][] = [
      ['a worker makes a unit', ana.client.from('org_units').insert({ org_id: org, name: 'Mía', kind: 'team' })],
      [
        'a worker adds a member',
        ana.client.from('org_unit_members').insert({ unit_id: unit, user_id: ana.id, org_id: org }),
      ],
      ['a worker makes a title', ana.client.from('job_titles').insert({ org_id: org, name: 'Jefa' })],
      [
        'an outsider adds themself',
        outsider.client.from('org_unit_members').insert({ unit_id: unit, user_id: outsider.id, org_id: otherOrg }),
      ],
    ];
    for (const [what, call] of refusals) expect((await call).error?.code, what).toBe('42501');
    // A worker's edit of a unit changes nothing.
    await ana.client.from('org_units').update({ name: 'Cambiado' }).eq('id', unit);
    expect((await owner.client.from('org_units').select('name').eq('id', unit).single()).data).toEqual({
      name: 'Ventas',
    });

    // The lead manages the unit's members; a member row always carries the unit's company.
    expect((await owner.client.from('org_units').update({ lead_user_id: ana.id }).eq('id', unit)).error).toBeNull();
    expect(
      (await ana.client.from('org_unit_members').insert({ unit_id: unit, user_id: bruno.id, org_id: otherOrg })).error,
    ).toBeNull();
    const members = await bruno.client
      .from('org_unit_members')
      .select('unit_id,user_id,added_at')
      .eq('org_id', org)
      .eq('unit_id', unit);
    expect(members.data).toEqual([{ unit_id: unit, user_id: bruno.id, added_at: expect.any(String) }]);
    // Someone outside the company cannot be made a member, nor read any of it.
    expect(
      (await owner.client.from('org_unit_members').insert({ unit_id: unit, user_id: outsider.id, org_id: org })).error
        ?.code,
    ).toBe('42501');
    expect((await outsider.client.from('org_units').select('id').eq('org_id', org)).data).toEqual([]);

    // Titles: deleting one leaves its holders without it.
    const title = (
      await owner.client.from('job_titles').insert({ org_id: org, name: 'Analista' }).select('id').single()
    ).data!.id;
    const admin = newClient('service');
    expect(
      (await admin.from('memberships').update({ job_title_id: title }).eq('org_id', org).eq('user_id', ana.id)).error,
    ).toBeNull();
    expect((await owner.client.from('job_titles').delete().eq('id', title)).error).toBeNull();
    const m = await admin.from('memberships').select('job_title_id').eq('org_id', org).eq('user_id', ana.id).single();
    expect(m.data).toEqual({ job_title_id: null });
  });
});
