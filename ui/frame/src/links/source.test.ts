import { afterEach, describe, expect, test, vi } from 'vitest';
import { installFakeHost } from '@ui/foundation/src/testing/fakeHost';
import { linkAddress, linkFromAddress } from './source';

// Each test loads the module anew: the launch links are handed out once per run of the application.
async function freshSource() {
  vi.resetModules();
  return (await import('./source')).onDeepLink;
}

describe('the browser form of a link', () => {
  afterEach(() => window.history.replaceState(null, '', '/'));

  test.each([
    [
      { pathname: '/auth-callback', search: '?code=x&type=recovery', hash: '' },
      'kavix://auth-callback?code=x&type=recovery',
    ],
    [{ pathname: '/Invite/', search: '?token=t', hash: '' }, 'kavix://invite?token=t'],
    [{ pathname: '/reunion', search: '', hash: '#codigo=ab' }, 'kavix://reunion#codigo=ab'],
    [{ pathname: '/reunion', search: '', hash: '#/reuniones' }, 'kavix://reunion'],
    [{ pathname: '/', search: '?code=x', hash: '' }, null],
    [{ pathname: '/assets/x.js', search: '', hash: '' }, null],
  ])('%j', (address, expected) => {
    expect(linkFromAddress(address)).toBe(expected);
  });

  test("the recovery redirect is the page's own address outside the shell", () => {
    expect(linkAddress('auth-callback')).toBe(`${window.location.origin}/auth-callback`);
  });

  test('the page address is delivered once, and the address goes back to the start page', async () => {
    const onDeepLink = await freshSource();
    window.history.replaceState(null, '', '/auth-callback?code=abc');
    const seen: string[] = [];
    onDeepLink((l) => seen.push(l));
    expect(seen).toEqual(['kavix://auth-callback?code=abc']);
    expect(`${window.location.pathname}${window.location.search}${window.location.hash}`).toBe('/#/');
    window.history.replaceState(null, '', '/auth-callback?code=abc');
    onDeepLink((l) => seen.push(l));
    expect(seen).toHaveLength(1);
  });
});

describe('inside the shell', () => {
  const host = installFakeHost();

  function emit(links: unknown) {
    for (const call of host().calls.filter((c) => c.cmd === 'plugin:event|listen')) {
      host().dispatch(call.args!.handler as number, { event: 'deep-link://new-url', id: 1, payload: links });
    }
  }

  test('the launch links go to the first subscription only; later links to the live one, until it ends', async () => {
    const onDeepLink = await freshSource();
    host().answers.set('plugin:deep-link|get_current', () => ['kavix://invite?token=a']);
    host().answers.set('plugin:event|listen', () => 3);
    host().answers.set('plugin:event|unlisten', () => null);
    const first: string[] = [];
    const stop = onDeepLink((l) => first.push(l));
    await vi.waitFor(() => expect(host().calls.some((c) => c.cmd === 'plugin:event|listen')).toBe(true));
    expect(first).toEqual(['kavix://invite?token=a']);
    emit(['kavix://reunion?codigo=1', 'kavix://reunion?codigo=2']);
    expect(first).toEqual(['kavix://invite?token=a', 'kavix://reunion?codigo=1', 'kavix://reunion?codigo=2']);
    // A payload that is not a list still reaches the reader as text, which reports it.
    emit('kavix://reunion?codigo=x');
    expect(first.at(-1)).toBe('kavix://reunion?codigo=x');
    stop();
    emit(['kavix://reunion?codigo=3']);
    expect(first).toHaveLength(4);

    const second: string[] = [];
    onDeepLink((l) => second.push(l));
    await vi.waitFor(() => expect(host().calls.filter((c) => c.cmd === 'plugin:event|listen')).toHaveLength(2));
    expect(second).toEqual([]);
    expect(host().calls.filter((c) => c.cmd === 'plugin:deep-link|get_current')).toHaveLength(1);
  });

  test('a subscription ended while the shell was still answering never listens, or stops at once', async () => {
    const onDeepLink = await freshSource();
    host().answers.set('plugin:deep-link|get_current', () => null);
    let answerListen!: (id: number) => void;
    host().answers.set(
      'plugin:event|listen',
      () =>
        new Promise((ok) => {
          answerListen = ok;
        }),
    );
    host().answers.set('plugin:event|unlisten', () => null);
    const seen: string[] = [];
    const stop = onDeepLink((l) => seen.push(l));
    await vi.waitFor(() => expect(host().calls.at(-1)?.cmd).toBe('plugin:event|listen'));
    stop();
    answerListen(9);
    await vi.waitFor(() =>
      expect(host().calls.at(-1)).toEqual({
        cmd: 'plugin:event|unlisten',
        args: { event: 'deep-link://new-url', eventId: 9 },
      }),
    );
    emit(['kavix://invite?token=late']);
    expect(seen).toEqual([]);
  });
});
