import { afterEach, describe, expect, test, vi } from 'vitest';
import { fakeHost, installFakeHost, type FakeHost } from '../testing/fakeHost';
import { SESSION_FILE, hostStorageAdapter, lazyHostStore, localStorageAdapter } from './sessionStorage';

describe('session storage inside the shell', () => {
  const host = installFakeHost();

  test('opens the session file once, lazily, with a 200 ms automatic save and empty defaults', async () => {
    const adapter = hostStorageAdapter(lazyHostStore());
    expect(host().calls).toHaveLength(0);
    await Promise.all([adapter.getItem('kavix-auth'), adapter.getItem('kavix-auth-code-verifier')]);
    const loads = host().calls.filter((c) => c.cmd === 'plugin:store|load');
    expect(loads).toEqual([{ cmd: 'plugin:store|load', args: { path: SESSION_FILE, options: { autoSave: 200, defaults: {} } } }]);
  });

  test('every set and remove is written to disk at once', async () => {
    const adapter = hostStorageAdapter(lazyHostStore());
    expect(await adapter.getItem('kavix-auth')).toBeNull();

    await adapter.setItem('kavix-auth', '{"access_token":"a"}');
    expect(host().disk.get(SESSION_FILE)).toEqual({ 'kavix-auth': '{"access_token":"a"}' });
    await adapter.setItem('kavix-auth-code-verifier', 'v1');
    expect(host().disk.get(SESSION_FILE)).toEqual({ 'kavix-auth': '{"access_token":"a"}', 'kavix-auth-code-verifier': 'v1' });
    expect(await adapter.getItem('kavix-auth')).toBe('{"access_token":"a"}');

    await adapter.removeItem('kavix-auth');
    expect(host().disk.get(SESSION_FILE)).toEqual({ 'kavix-auth-code-verifier': 'v1' });
    const cmds = host().calls.map((c) => c.cmd).filter((c) => c !== 'plugin:store|get');
    expect(cmds).toEqual(['plugin:store|load', 'plugin:store|set', 'plugin:store|save', 'plugin:store|set',
      'plugin:store|save', 'plugin:store|delete', 'plugin:store|save']);
  });

  test('a session saved by an earlier run is read back by a new one', async () => {
    host().disk.set(SESSION_FILE, { 'kavix-auth': 'saved' });
    expect(await hostStorageAdapter(lazyHostStore()).getItem('kavix-auth')).toBe('saved');
  });

  test('a failed open is retried on the next use', async () => {
    let refuse = true;
    const fake = host();
    const original = fake.invoke.bind(fake);
    fake.invoke = (async (cmd: string, args?: Record<string, unknown>) => {
      if (cmd === 'plugin:store|load' && refuse) {
        refuse = false;
        throw 'store busy';
      }
      return original(cmd, args);
    }) as FakeHost['invoke'];
    const adapter = hostStorageAdapter(lazyHostStore());
    await expect(adapter.getItem('kavix-auth')).rejects.toBe('store busy');
    expect(await adapter.getItem('kavix-auth')).toBeNull();
  });
});

test('outside the shell the session lives in local storage', async () => {
  localStorage.clear();
  const adapter = localStorageAdapter();
  await adapter.setItem('kavix-auth', 'x');
  expect(localStorage.getItem('kavix-auth')).toBe('x');
  expect(await adapter.getItem('kavix-auth')).toBe('x');
  await adapter.removeItem('kavix-auth');
  expect(await adapter.getItem('kavix-auth')).toBeNull();
});

describe('the backend client', () => {
  afterEach(() => {
    delete window.__KAVIX_HOST__;
    vi.resetModules();
  });

  test('inside the shell its session goes to the host store file', async () => {
    const host = fakeHost();
    window.__KAVIX_HOST__ = host;
    vi.resetModules();
    const client = await import('./client');
    expect(client.sessionStore).not.toBeNull();
    await client.sessionStorageAdapter.setItem('kavix-auth', 'token');
    expect(host.disk.get(SESSION_FILE)?.['kavix-auth']).toBe('token');
    expect(localStorage.getItem('kavix-auth')).toBeNull();
    await client.backend.auth.getSession();
    await client.backend.auth.stopAutoRefresh();
  });

  test('outside the shell it has no session store and restores from local storage', async () => {
    localStorage.clear();
    vi.resetModules();
    const client = await import('./client');
    expect(client.sessionStore).toBeNull();
    await client.sessionStorageAdapter.setItem('kavix-auth', 'token');
    expect(localStorage.getItem('kavix-auth')).toBe('token');
    await client.backend.auth.stopAutoRefresh();
    localStorage.clear();
  });
});
