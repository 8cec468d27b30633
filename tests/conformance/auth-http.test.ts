// The front door as a browser page meets it: preflights without keys, exposed headers, JSON
// errors everywhere, and bounded request bodies.
import { describe, expect, it } from 'vitest';
import { connect } from 'node:net';
import { backendKeys } from './support';

const k = backendKeys();

describe('front door', () => {
  it.each([
    '/rest/v1/profiles',
    '/auth/v1/token?grant_type=password',
    '/storage/v1/object/avatars/a.png',
    '/functions/v1/echo',
    '/realtime/v1/api/broadcast',
  ])('answers the preflight of %s without a key', async (path) => {
    const res = await fetch(`${k.url}${path}`, {
      method: 'OPTIONS',
      headers: {
        origin: 'kavix://localhost',
        'access-control-request-method': 'POST',
        'access-control-request-headers': 'authorization, apikey, content-type, x-client-info',
      },
    });
    expect(res.status).toBe(204);
    expect(res.headers.get('access-control-allow-origin')).toBe('*');
    expect(res.headers.get('access-control-allow-headers')).toContain('authorization');
    expect(res.headers.get('access-control-allow-methods')).toContain('POST');
  });

  it('exposes the headers the client reads on ordinary answers', async () => {
    const res = await fetch(`${k.url}/auth/v1/token?grant_type=password`, {
      method: 'POST',
      headers: { apikey: k.anon_key, 'content-type': 'application/json' },
      body: '{}',
    });
    expect(res.headers.get('x-supabase-api-version')).toBe('2024-01-01');
    const exposed = res.headers.get('access-control-expose-headers') ?? '';
    for (const h of ['Content-Range', 'X-Supabase-Api-Version']) expect(exposed).toContain(h);
  });

  it.each([
    ['an unknown path', '/nada/v1/x', {}, 404],
    ['auth without a key', '/auth/v1/user', {}, 401],
    ['auth with a forged key', '/auth/v1/user', { apikey: 'x.y.z' }, 401],
    ['an unknown auth route', '/auth/v1/nada', { apikey: k.anon_key }, 404],
  ])('answers %s with a JSON object', async (_name, path, headers, status) => {
    const res = await fetch(`${k.url}${path}`, { headers: headers as Record<string, string> });
    expect(res.status).toBe(status);
    const body = await res.json();
    expect(typeof body).toBe('object');
    expect(Array.isArray(body)).toBe(false);
    expect(typeof (body.message ?? body.msg)).toBe('string');
  });

  it('refuses a body above the limit outside storage', async () => {
    const res = await fetch(`${k.url}/rest/v1/profiles`, {
      method: 'POST',
      headers: { apikey: k.anon_key, 'content-type': 'application/json' },
      body: JSON.stringify({ full_name: 'x'.repeat(1024 * 1024 + 10) }),
    });
    expect(res.status).toBe(413);
    expect((await res.json()).message).toBe('El contenido de la petición es demasiado grande');
  });

  it('answers a request that is not HTTP with a JSON 400', async () => {
    const { hostname, port } = new URL(k.url);
    const answer = await new Promise<string>((resolve, reject) => {
      const socket = connect(Number(port), hostname, () => socket.write('NO ES HTTP\r\n\r\n'));
      let text = '';
      socket.on('data', (d) => (text += d.toString('utf8')));
      socket.on('end', () => resolve(text));
      socket.on('error', reject);
    });
    expect(answer.startsWith('HTTP/1.1 400')).toBe(true);
    expect(JSON.parse(answer.slice(answer.indexOf('\r\n\r\n') + 4))).toEqual({ message: 'Petición HTTP mal formada' });
  });

  it('reports health without a key', async () => {
    const res = await fetch(`${k.url}/auth/v1/health`);
    expect(res.status).toBe(200);
    expect(await res.json()).toMatchObject({ name: 'kavix-auth' });
  });
});
