import { createHash } from 'node:crypto';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Session, tempDir } from './devtools';

const dist = fileURLToPath(new URL('../../dist', import.meta.url));
const files = (dir: string): string[] => readdirSync(dir).flatMap((n) => {
  const p = join(dir, n);
  return n.startsWith('.') ? [] : statSync(p).isDirectory() ? files(p) : [p];
});

let session: Session;
beforeAll(async () => { session = await Session.start({ dataHome: tempDir('kavix-shell-') }); });
afterAll(async () => { await session?.end(); });

// An answer of the own scheme as the page gets it. (The engine's fetch() does not reach the own
// scheme; XMLHttpRequest does.) The policy comes either as the response header or, where the engine
// cannot add headers to the scheme's answers, as the document's first element: `policy` is
// whichever the answer carries, `element` the first element's policy, and `sha` is over the answer
// without that element, which the shell adds to the embedded document.
interface Answer {
  status: number; type: string | null; header: string | null; element: string | null; acao: string | null;
  sha: string; text: string | null;
}
const request = (path: string) => `new Promise((ok, fail) => {
  const r = new XMLHttpRequest();
  r.open('GET', ${JSON.stringify(path)});
  r.responseType = 'arraybuffer';
  r.onerror = () => fail(new Error('request failed: ' + ${JSON.stringify(path)}));
  r.onload = async () => {
    let bytes = new Uint8Array(r.response);
    const type = r.getResponseHeader('content-type');
    let element = null, text = null;
    if (type && type.startsWith('text/html')) {
      text = new TextDecoder().decode(bytes);
      const first = new DOMParser().parseFromString(text, 'text/html').head.firstElementChild;
      if (first && first.matches('meta[http-equiv="Content-Security-Policy"]')) {
        element = first.getAttribute('content');
        text = text.replace(/<meta http-equiv="Content-Security-Policy" content="[^"]*">/, '');
        bytes = new TextEncoder().encode(text);
      }
    }
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
    ok({ key: ${JSON.stringify(path)}, status: r.status, type, header: r.getResponseHeader('content-security-policy'),
      element, acao: r.getResponseHeader('access-control-allow-origin'), text,
      sha: Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('') });
  };
  r.send();
})`;
const fetchInPage = (path: string) => session.settle<Answer>(request(path));
const policyOf = (a: Answer) => a.header ?? a.element;
const sha = (p: string) => createHash('sha256').update(readFileSync(p)).digest('hex');

describe('the embedded assets', () => {
  it('answers every file of dist/ byte for byte with its type, the policy only on the document', async () => {
    for (const file of files(dist)) {
      const key = '/' + relative(dist, file).split('\\').join('/');
      const r = await fetchInPage(key);
      expect(r.ok, key).toBe(true);
      if (!r.ok) continue;
      expect(r.value.status, key).toBe(200);
      expect(r.value.sha, key).toBe(sha(file));
      // With headers, the own origin is named as the one allowed to read the answer.
      if (r.value.header !== null || r.value.acao !== null) expect(r.value.acao, key).toBe('kavix-app://localhost');
      const ext = key.slice(key.lastIndexOf('.') + 1);
      const type = { html: 'text/html', js: 'text/javascript', css: 'text/css', svg: 'image/svg+xml', woff2: 'application/font-woff' }[ext];
      if (type) expect(r.value.type, key).toBe(type);
      expect(policyOf(r.value) === null, key).toBe(ext !== 'html');
      // One place or the other, never both.
      expect(r.value.header !== null && r.value.element !== null, key).toBe(false);
    }
  });

  it('answers requests made all at once, each one whole and with its own type', async () => {
    const all = files(dist).map((f) => '/' + relative(dist, f).split('\\').join('/'));
    const r = await session.settle<(Answer & { key: string })[]>(`Promise.all([
      ${all.flatMap((k) => [k, k]).map(request).join(',\n')}])`);
    if (!r.ok) throw new Error(String(r.error));
    expect(r.value).toHaveLength(all.length * 2);
    for (const a of r.value) {
      expect(a.status, a.key).toBe(200);
      expect(a.sha, a.key).toBe(sha(join(dist, a.key)));
      if (a.key.endsWith('.js')) expect(a.type, a.key).toBe('text/javascript');
    }
  });

  it('sends the document with its security policy for route paths too', async () => {
    for (const path of ['/', '/reuniones/abc', '/index.html?x=1']) {
      const r = await fetchInPage(path);
      expect(r.ok && r.value.status).toBe(200);
      if (!r.ok) continue;
      expect(r.value.sha).toBe(sha(join(dist, 'index.html')));
      expect(r.value.type).toBe('text/html');
      const directives = (policyOf(r.value) ?? '').split('; ');
      expect(directives).toHaveLength(8);
      const script = directives.find((d) => d.startsWith('script-src '))!.split(' ').slice(1);
      expect(script[0]).toBe("'self'");
      for (const h of script.slice(1)) expect(h).toMatch(/^'sha256-[A-Za-z0-9+/]{43}='$/);
    }
  });

  it('blocks an inline script without a listed hash', async () => {
    const ran = await session.settle<boolean>(`new Promise((done) => {
      window.__inlineRan = false;
      const s = document.createElement('script');
      s.textContent = 'window.__inlineRan = true';
      document.head.appendChild(s);
      setTimeout(() => done(window.__inlineRan), 100);
    })`);
    expect(ran).toEqual({ ok: true, value: false });
  });
});
