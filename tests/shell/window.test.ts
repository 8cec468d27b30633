import { afterEach, describe, expect, it } from 'vitest';
import { Session, tempDir, waitFor } from './devtools';

let session: Session | undefined;
afterEach(async () => { await session?.end(); session = undefined; });

describe('the window', () => {
  it('shows the embedded document in a secure context', async () => {
    session = await Session.start({ dataHome: tempDir('kavix-shell-') });
    expect(await session.title()).toBe('KAVIX Vazedurur');
    const page = await session.execute<{ root: boolean; secure: boolean; subtle: boolean; origin: string }>(
      `return { root: !!document.getElementById('root'), secure: window.isSecureContext,
        subtle: !!(window.crypto && window.crypto.subtle), origin: location.origin }`);
    expect(page).toEqual({ root: true, secure: true, subtle: true, origin: 'kavix-app://localhost' });
  });

  it('keeps its zoom under Ctrl with plus, minus and zero', async () => {
    session = await Session.start({ dataHome: tempDir('kavix-shell-') });
    const scale = () => session!.execute<{ width: number; ratio: number }>(
      'return { width: window.innerWidth, ratio: window.devicePixelRatio }');
    const before = await scale();
    // The page sees the keys, so they did reach the view.
    await session.execute(`window.__seen = [];
      addEventListener('keydown', (e) => { if (e.ctrlKey && e.key !== 'Control' && e.key !== 'Shift') __seen.push(e.key); });`);
    session.keys('ctrl+plus', 'ctrl+equal', 'ctrl+minus', 'ctrl+0');
    const seen = await waitFor('the keys in the page', async () => {
      const s = await session!.execute<string[]>('return window.__seen');
      return s.includes('0') && s;
    });
    // "+" may arrive as the key it shares with "=", with or without Shift, depending on the layout.
    expect(seen[0]).toBe('+');
    expect(seen.filter((k) => k !== '+')).toEqual(['=', '-', '0']);
    expect(await scale()).toEqual(before);
  });

  it('runs a second start beside the first, each with its own window and bridge', async () => {
    const home = tempDir('kavix-shell-');
    session = await Session.start({ dataHome: home });
    const second = await Session.start({ dataHome: home });
    try {
      for (const s of [session, second]) {
        expect(await s.title()).toBe('KAVIX Vazedurur');
        expect(await s.invoke('plugin:app|version')).toEqual({ ok: true, value: '1.4.2' });
      }
    } finally {
      await second.end();
    }
    // The first one is untouched by the second one's end.
    expect(await session.invoke('plugin:app|name')).toEqual({ ok: true, value: 'KAVIX Vazedurur' });
  });
});
