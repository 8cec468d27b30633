import { describe, expect, test } from 'vitest';
import type { Backend } from '@ui/foundation/src/backend/service';
import { MAX_UPLOAD_BYTES } from '../sizes';
import { UploadError, uploadOrgFile, type ByteSender } from './upload';

// A client that records the pipeline's calls in order and answers each from the test's table.
type Reply = { data?: unknown; error?: { message: string } | null };
function fakeClient(replies: Partial<Record<string, Reply>> = {}) {
  const calls: { name: string; args: unknown }[] = [];
  const answer = (name: string, args: unknown, fallback: Reply) => {
    calls.push({ name, args });
    const r = replies[name] ?? fallback;
    return Promise.resolve({ data: r.data ?? null, error: r.error ?? null });
  };
  const client = {
    rpc: (name: string, args: unknown) =>
      answer(name, args, name === 'reserve_file_upload' ? { data: { file_id: 'f1', path: 'org1/f1' } } : {}),
    storage: {
      from: (bucket: string) => ({
        createSignedUploadUrl: (path: string) =>
          answer(`sign-upload ${bucket}`, path, {
            data: { signedUrl: `http://backend/storage/v1/object/upload/sign/${bucket}/${path}?token=t`, token: 't' },
          }),
        remove: (paths: string[]) => answer(`remove ${bucket}`, paths, { data: [] }),
      }),
    },
    auth: { getSession: () => Promise.resolve({ data: { session: { access_token: 'access-1' } } }) },
  } as unknown as Backend;
  return { client, calls, names: () => calls.map((c) => c.name) };
}

const fileOf = (name: string, size: number, type = 'text/plain') => {
  const f = new File([new Uint8Array(Math.min(size, 16))], name, { type });
  Object.defineProperty(f, 'size', { value: size });
  return f;
};

const sent: { link: string; token: string | null; contentType: string }[] = [];
const okSend: ByteSender = async (link, _file, o) => {
  sent.push({ link, token: o.token, contentType: o.contentType });
  o.onProgress?.(5, 10);
  o.onProgress?.(10, 10);
};

async function failure(p: Promise<unknown>): Promise<UploadError> {
  try {
    await p;
  } catch (e) {
    if (e instanceof UploadError) return e;
    throw e;
  }
  throw new Error('the upload did not fail');
}

describe('uploadOrgFile', () => {
  test('reserves, sends to the signed link with the session token and progress, and confirms', async () => {
    const { client, calls, names } = fakeClient();
    const progress: number[] = [];
    sent.length = 0;
    const result = await uploadOrgFile(
      client,
      'org1',
      fileOf('a.txt', 10),
      { visibility: 'unit', unit: 'u1', folder: 'd1' },
      { send: okSend, onProgress: (s) => progress.push(s) },
    );
    expect(names()).toEqual(['reserve_file_upload', 'sign-upload org-files', 'confirm_file_upload']);
    expect(calls[0]!.args).toEqual({
      p_org: 'org1',
      p_name: 'a.txt',
      p_size: 10,
      p_mime: 'text/plain',
      p_visibility: 'unit',
      p_folder: 'd1',
      p_unit: 'u1',
      p_conversation: null,
    });
    expect(calls[1]!.args).toBe('org1/f1');
    expect(sent).toEqual([
      {
        link: 'http://backend/storage/v1/object/upload/sign/org-files/org1/f1?token=t',
        token: 'access-1',
        contentType: 'text/plain',
      },
    ]);
    expect(progress).toEqual([5, 10]);
    expect(calls[2]!.args).toEqual({ p_file: 'f1' });
    expect(result).toEqual({ file_id: 'f1', name: 'a.txt', size: 10, mime: 'text/plain', path: 'org1/f1' });
  });

  test('a file without a type goes as application/octet-stream and comes back with an empty mime', async () => {
    const { client, calls } = fakeClient();
    sent.length = 0;
    const result = await uploadOrgFile(
      client,
      'org1',
      fileOf('datos', 3, ''),
      { conversation: 'c1' },
      { send: okSend },
    );
    expect(calls[0]!.args).toMatchObject({
      p_mime: 'application/octet-stream',
      p_visibility: 'conversation',
      p_folder: null,
      p_unit: null,
      p_conversation: 'c1',
    });
    expect(sent[0]!.contentType).toBe('application/octet-stream');
    expect(result.mime).toBe('');
  });

  test.each([
    [
      'one byte over the limit',
      fileOf('big.bin', MAX_UPLOAD_BYTES + 1),
      'size',
      '«big.bin» supera el máximo de 50 MB por archivo.',
    ],
    ['an empty file', fileOf('empty.txt', 0), 'other', '«empty.txt» está vacío.'],
  ])('refuses %s before any call', async (_what, file, code, message) => {
    const { client, calls } = fakeClient();
    const e = await failure(uploadOrgFile(client, 'org1', file, { visibility: 'org' }, { send: okSend }));
    expect([e.code, e.message]).toEqual([code, message]);
    expect(calls).toEqual([]);
  });

  test('a file of exactly the limit is reserved', async () => {
    const { client, names } = fakeClient();
    await uploadOrgFile(client, 'org1', fileOf('justo.bin', MAX_UPLOAD_BYTES), { visibility: 'org' }, { send: okSend });
    expect(names()[0]).toBe('reserve_file_upload');
  });

  test.each([
    ['quota', 'STORAGE_QUOTA: No hay espacio para «a.txt».', 'No hay espacio para «a.txt».'],
    [
      'size',
      'STORAGE_FILE:   «a.txt» supera el máximo de 10 MB por archivo.',
      '«a.txt» supera el máximo de 10 MB por archivo.',
    ],
    ['other', 'No perteneces a esta empresa.', 'No perteneces a esta empresa.'],
  ])(
    'a refused reservation is an UploadError of code %s without the marker, and nothing else is sent',
    async (code, backendText, message) => {
      const { client, names } = fakeClient({ reserve_file_upload: { error: { message: backendText } } });
      const e = await failure(
        uploadOrgFile(client, 'org1', fileOf('a.txt', 10), { visibility: 'org' }, { send: okSend }),
      );
      expect([e.code, e.message]).toEqual([code, message]);
      expect(names()).toEqual(['reserve_file_upload']);
    },
  );

  test('a failed upload purges the reservation and says so', async () => {
    const { client, calls, names } = fakeClient();
    const broken: ByteSender = async () => {
      throw new Error('HTTP 500');
    };
    const e = await failure(
      uploadOrgFile(client, 'org1', fileOf('a.txt', 10), { visibility: 'org' }, { send: broken }),
    );
    expect([e.code, e.message]).toEqual(['other', 'No se pudo subir «a.txt». Inténtalo de nuevo.']);
    expect(names()).toEqual(['reserve_file_upload', 'sign-upload org-files', 'purge_file']);
    expect(calls[2]!.args).toEqual({ p_file: 'f1' });
  });

  test('a refused upload link also purges', async () => {
    const { client, names } = fakeClient({
      'sign-upload org-files': { error: { message: 'No puedes subir un archivo a esa ruta.' } },
    });
    const e = await failure(
      uploadOrgFile(client, 'org1', fileOf('a.txt', 10), { visibility: 'org' }, { send: okSend }),
    );
    expect(e.code).toBe('other');
    expect(names()).toEqual(['reserve_file_upload', 'sign-upload org-files', 'purge_file']);
  });

  test('cancelling while the bytes travel stops the upload and purges; nothing is confirmed', async () => {
    const { client, names } = fakeClient();
    const abort = new AbortController();
    const waitForAbort: ByteSender = (_l, _f, o) =>
      new Promise((_ok, ko) => {
        o.signal?.addEventListener('abort', () => ko(new DOMException('aborted', 'AbortError')));
        o.onProgress?.(1, 10);
      });
    const pending = uploadOrgFile(
      client,
      'org1',
      fileOf('a.txt', 10),
      { visibility: 'org' },
      { send: waitForAbort, signal: abort.signal, onProgress: () => abort.abort() },
    );
    const e = await failure(pending);
    expect([e.code, e.message]).toEqual(['cancelled', 'Subida de «a.txt» cancelada.']);
    expect(names()).toEqual(['reserve_file_upload', 'sign-upload org-files', 'purge_file']);
  });

  test('cancelled after the bytes arrived, the object is removed and the record purged', async () => {
    const { client, names } = fakeClient();
    const abort = new AbortController();
    const sendThenCancel: ByteSender = async () => {
      abort.abort();
    };
    const e = await failure(
      uploadOrgFile(
        client,
        'org1',
        fileOf('a.txt', 10),
        { visibility: 'org' },
        { send: sendThenCancel, signal: abort.signal },
      ),
    );
    expect(e.code).toBe('cancelled');
    expect(names()).toEqual(['reserve_file_upload', 'sign-upload org-files', 'remove org-files', 'purge_file']);
  });

  test('a failed confirmation removes the object, then purges, and throws the backend text unchanged', async () => {
    const { client, calls, names } = fakeClient({
      confirm_file_upload: { error: { message: 'El archivo subido de «a.txt» no tiene el tamaño reservado.' } },
      purge_file: { error: { message: 'ignored' } },
    });
    const e = await failure(
      uploadOrgFile(client, 'org1', fileOf('a.txt', 10), { visibility: 'org' }, { send: okSend }),
    );
    expect([e.code, e.message]).toEqual(['other', 'El archivo subido de «a.txt» no tiene el tamaño reservado.']);
    expect(names()).toEqual([
      'reserve_file_upload',
      'sign-upload org-files',
      'confirm_file_upload',
      'remove org-files',
      'purge_file',
    ]);
    expect(calls[3]!.args).toEqual(['org1/f1']);
  });
});
