import { afterEach, describe, expect, it } from 'vitest';
import { Session, tempDir } from './webdriver';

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
});
