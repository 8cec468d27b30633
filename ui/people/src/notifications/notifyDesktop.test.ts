import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { installFakeHost } from '@ui/foundation/src/testing/fakeHost';
import { systemIdleSeconds } from '../presence/idle';
import { notifyDesktop } from './notifyDesktop';

let focused: boolean;
beforeEach(() => {
  focused = false;
  vi.spyOn(document, 'hasFocus').mockImplementation(() => focused);
});

describe('desktop notifications inside the shell', () => {
  const host = installFakeHost();

  test.each([
    ['permitted', true, undefined, ['is_permission_granted', 'notify']],
    ['granted when asked', false, 'granted', ['is_permission_granted', 'request_permission', 'notify']],
    ['refused when asked', false, 'denied', ['is_permission_granted', 'request_permission']],
  ])('%s', async (_what, granted, answer, commands) => {
    host().answers.set('plugin:notification|is_permission_granted', () => granted);
    host().answers.set('plugin:notification|request_permission', () => answer);
    host().answers.set('plugin:notification|notify', () => null);
    await notifyDesktop('Nueva reunión', null);
    expect(host().calls.map((c) => c.cmd.replace('plugin:notification|', ''))).toEqual(commands);
    if (commands.includes('notify')) expect(host().calls.at(-1)!.args).toEqual({ options: { title: 'Nueva reunión' } });
  });

  test('nothing is shown or asked while the window has the focus; a failing host is silent', async () => {
    focused = true;
    await notifyDesktop('t', 'b');
    expect(host().calls).toEqual([]);
    focused = false;
    host().answers.set('plugin:notification|is_permission_granted', () => {
      throw 'bridge down';
    });
    await expect(notifyDesktop('t', 'b')).resolves.toBeUndefined();
  });

  test('idle seconds come from the shell, and from the page when the shell has no answer', async () => {
    host().answers.set('system_idle_seconds', () => 412.5);
    expect(await systemIdleSeconds()).toBe(412.5);
    host().answers.set('system_idle_seconds', () => null);
    window.dispatchEvent(new KeyboardEvent('keydown'));
    expect(await systemIdleSeconds()).toBeLessThan(5);
  });
});

describe('desktop notifications in a browser', () => {
  const made: { title: string; options: NotificationOptions }[] = [];
  let permission: NotificationPermission;
  let asked: NotificationPermission;
  beforeEach(() => {
    made.length = 0;
    class PageNotification {
      static get permission() {
        return permission;
      }
      static requestPermission = vi.fn(async () => {
        permission = asked;
        return asked;
      });
      constructor(title: string, options: NotificationOptions) {
        made.push({ title, options });
      }
    }
    vi.stubGlobal('Notification', PageNotification);
  });
  afterEach(() => vi.unstubAllGlobals());

  test.each<[NotificationPermission, NotificationPermission, number]>([
    ['granted', 'granted', 1],
    ['default', 'granted', 1],
    ['default', 'denied', 0],
    ['denied', 'granted', 0],
  ])('permission %s, answer %s: %i shown', async (before, answer, shown) => {
    permission = before;
    asked = answer;
    await notifyDesktop('Te mencionaron', 'en #general');
    expect(made).toEqual(shown ? [{ title: 'Te mencionaron', options: { body: 'en #general' } }] : []);
  });

  test('nothing while the page has the focus', async () => {
    permission = 'granted';
    focused = true;
    await notifyDesktop('t', null);
    expect(made).toEqual([]);
  });
});
