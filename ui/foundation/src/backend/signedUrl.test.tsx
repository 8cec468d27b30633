import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { BackendProvider } from './BackendProvider';
import { clearSignedUrlCache, getSignedUrl, useSignedUrl } from './signedUrl';
import type { Backend } from './service';

type Answer = { data: { signedUrl: string } | null; error: { message: string } | null };

// A client whose storage answers from `answer` and records each request.
let client: Backend;
function fakeStorage(answer: (bucket: string, path: string, seconds: number) => Answer | Promise<Answer>) {
  const requests: Array<[string, string, number]> = [];
  client = {
    storage: {
      from: (bucket: string) => ({
        createSignedUrl: async (path: string, seconds: number) => {
          requests.push([bucket, path, seconds]);
          return answer(bucket, path, seconds);
        },
      }),
    },
  } as unknown as Backend;
  return requests;
}

let serial = 0;
const signed = (bucket: string, path: string, seconds: number): Answer =>
  ({ data: { signedUrl: `https://files.test/${bucket}/${path}?ttl=${seconds}&n=${++serial}` }, error: null });

beforeEach(() => {
  clearSignedUrlCache();
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date('2026-03-02T12:00:00Z'));
});
afterEach(() => vi.useRealTimers());

describe('getSignedUrl', () => {
  test('reuses a URL while it stays valid for more than a minute', async () => {
    const requests = fakeStorage(signed);
    const first = await getSignedUrl(client, 'avatars', 'u1/a.png');
    vi.setSystemTime(Date.now() + 3_539_000); // 61 s left
    expect(await getSignedUrl(client, 'avatars', 'u1/a.png')).toBe(first);
    expect(requests).toEqual([['avatars', 'u1/a.png', 3600]]);
  });

  test('asks again for a URL that expires within a minute', async () => {
    const requests = fakeStorage(signed);
    const first = await getSignedUrl(client, 'avatars', 'u1/a.png');
    vi.setSystemTime(Date.now() + 3_550_000); // 50 s left
    const second = await getSignedUrl(client, 'avatars', 'u1/a.png');
    expect(second).not.toBe(first);
    expect(requests).toHaveLength(2);
  });

  test('keeps entries per bucket and path', async () => {
    const requests = fakeStorage(signed);
    await getSignedUrl(client, 'avatars', 'u1/a.png');
    await getSignedUrl(client, 'org-logos', 'u1/a.png');
    await getSignedUrl(client, 'avatars', 'u2/a.png');
    expect(requests).toHaveLength(3);
  });

  test('a refused object yields null and is asked for again next time', async () => {
    const requests = fakeStorage(() => ({ data: null, error: { message: 'Object not found' } }));
    expect(await getSignedUrl(client, 'org-files', 'c1/secret.pdf', 300)).toBeNull();
    expect(await getSignedUrl(client, 'org-files', 'c1/secret.pdf', 300)).toBeNull();
    expect(requests).toHaveLength(2);
  });

  test('a network failure yields null', async () => {
    fakeStorage(() => Promise.reject(new TypeError('Failed to fetch')));
    expect(await getSignedUrl(client, 'avatars', 'u1/a.png')).toBeNull();
  });

  test('a short-lived download link is never served from an hour-long entry', async () => {
    const requests = fakeStorage(signed);
    const avatar = await getSignedUrl(client, 'org-files', 'c1/report.pdf');
    const download = await getSignedUrl(client, 'org-files', 'c1/report.pdf', 300);
    expect(download).not.toBe(avatar);
    expect(download).toContain('ttl=300');
    // The short link still serves a request for a longer life while it lasts.
    expect(await getSignedUrl(client, 'org-files', 'c1/report.pdf')).toBe(download);
    expect(requests.map((r) => r[2])).toEqual([3600, 300]);
  });

  test("clearing on a change of user keeps one user's links from the next", async () => {
    let release: (a: Answer) => void = () => {};
    const requests = fakeStorage((b, p, s) => (requests.length === 2 ? new Promise((ok) => { release = ok; }) : signed(b, p, s)));
    const mine = await getSignedUrl(client, 'avatars', 'u1/a.png');
    clearSignedUrlCache();
    const next = getSignedUrl(client, 'avatars', 'u1/a.png');
    clearSignedUrlCache(); // a second change while that request is still out
    release(signed('avatars', 'u1/a.png', 3600));
    expect(await next).not.toBe(mine);
    await getSignedUrl(client, 'avatars', 'u1/a.png');
    expect(requests).toHaveLength(3); // the late answer was not kept for the newer user
  });
});

function Url({ path, bucket }: { path: string | null; bucket: string }) {
  const url = useSignedUrl(bucket, path);
  return <output role="status">{url ?? 'none'}</output>;
}
function Shown({ path, bucket = 'avatars' }: { path: string | null; bucket?: string }) {
  return <BackendProvider client={client}><Url path={path} bucket={bucket} /></BackendProvider>;
}

describe('useSignedUrl', () => {
  test('two avatars of the same person make one request', async () => {
    const requests = fakeStorage(signed);
    await act(async () => {
      render(<><Shown path="u1/a.png" /><Shown path="u1/a.png" /></>);
    });
    await act(async () => {
      render(<Shown path="u1/a.png" />);
    });
    expect(screen.getAllByRole('status').map((e) => e.textContent)).toEqual(Array(3).fill(expect.stringContaining('u1/a.png')));
    // The first two share the request still on its way; the later one is served from the cache.
    expect(requests).toHaveLength(1);
  });

  test('a screen left open gets a fresh URL shortly before its URL expires', async () => {
    vi.useFakeTimers({ toFake: ['Date', 'setTimeout', 'clearTimeout'] });
    vi.setSystemTime(new Date('2026-03-02T12:00:00Z'));
    const requests = fakeStorage(signed);
    await act(async () => { render(<Shown path="u1/a.png" />); });
    const first = screen.getByRole('status').textContent;
    await act(async () => { vi.advanceTimersByTime(3_539_000); });
    expect(screen.getByRole('status').textContent).toBe(first);
    await act(async () => { vi.advanceTimersByTime(1_000); });
    expect(requests).toHaveLength(2);
    expect(screen.getByRole('status').textContent).not.toBe(first);
  });

  test('null without a path; a late answer for an old path is dropped', async () => {
    const pending = new Map<string, (a: Answer) => void>();
    fakeStorage((b, p) => new Promise((ok) => { pending.set(p, ok); }));
    const view = render(<Shown path={null} />);
    expect(screen.getByRole('status')).toHaveTextContent('none');

    view.rerender(<Shown path="old.png" />);
    view.rerender(<Shown path="new.png" />);
    await act(async () => pending.get('new.png')!(signed('avatars', 'new.png', 3600)));
    await act(async () => pending.get('old.png')!(signed('avatars', 'old.png', 3600)));
    expect(screen.getByRole('status').textContent).toContain('new.png');

    view.rerender(<Shown path={null} />);
    expect(screen.getByRole('status')).toHaveTextContent('none');
  });
});
