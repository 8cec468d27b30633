import { describe, expect, test } from 'vitest';
import { FakeClient } from '@ui/foundation/src/testing/fakeClient';
import { uploadAttachments } from './attachments';

const file = (name: string, text: string) => new File([text], name, { type: 'text/plain' });

describe("the composer's uploads", () => {
  test('go one after another into the conversation, in the order chosen, with their progress', async () => {
    let n = 0;
    const fake = new FakeClient((q) =>
      q.table === 'reserve_file_upload' ? { data: { file_id: `f${++n}`, path: `o1/c1/f${n}` } } : { data: null },
    );
    const progress: [number, number, number][] = [];
    const sent: string[] = [];
    const got = await uploadAttachments(
      fake.client,
      'o1',
      'c1',
      [file('a.txt', 'aa'), file('b.txt', 'bbb')],
      (i, s, t) => progress.push([i, s, t]),
      {
        send: async (_link, blob, o) => {
          sent.push((blob as File).name);
          o.onProgress?.(blob.size, blob.size);
        },
      },
    );
    expect(got.map((a) => [a.file_id, a.name, a.size, a.path])).toEqual([
      ['f1', 'a.txt', 2, 'o1/c1/f1'],
      ['f2', 'b.txt', 3, 'o1/c1/f2'],
    ]);
    expect(sent).toEqual(['a.txt', 'b.txt']);
    expect(progress).toEqual([
      [0, 2, 2],
      [1, 3, 3],
    ]);
    expect(fake.queries.filter((q) => q.table === 'reserve_file_upload').map((q) => q.values)).toMatchObject([
      { p_org: 'o1', p_visibility: 'conversation', p_conversation: 'c1', p_name: 'a.txt' },
      { p_conversation: 'c1', p_name: 'b.txt' },
    ]);
  });

  test('when one fails, those already stored for this send are purged, so nothing stays counted', async () => {
    let n = 0;
    const fake = new FakeClient((q) => {
      if (q.table !== 'reserve_file_upload') return { data: null };
      n += 1;
      return n === 2
        ? { error: { message: 'STORAGE_QUOTA: La empresa alcanzó su cuota de almacenamiento.' } }
        : { data: { file_id: `f${n}`, path: `o1/c1/f${n}` } };
    });
    await expect(
      uploadAttachments(
        fake.client,
        'o1',
        'c1',
        [file('a.txt', 'a'), file('b.txt', 'b'), file('c.txt', 'c')],
        () => {},
        { send: async () => {} },
      ),
    ).rejects.toMatchObject({ code: 'quota', message: 'La empresa alcanzó su cuota de almacenamiento.' });
    expect(fake.queries.filter((q) => q.table === 'purge_file').map((q) => q.values)).toEqual([{ p_file: 'f1' }]);
    expect(fake.queries.filter((q) => q.table === 'reserve_file_upload')).toHaveLength(2);
  });
});
