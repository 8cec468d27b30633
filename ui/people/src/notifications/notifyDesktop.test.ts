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
  const made: string[] = [];
  const requestPermission = vi.fn(async () => 'granted' as NotificationPermission);
  beforeEach(() => {
    made.length = 0;
    requestPermission.mockClear();
    class PageNotification {
      static permission: NotificationPermission = 'default';
      static requestPermission = requestPermission;
      constructor(title: string) {
        made.push(title);
      }
    }
    vi.stubGlobal('Notification', PageNotification);
  });
  afterEach(() => vi.unstubAllGlobals());

  test.each<NotificationPermission>(['granted', 'default', 'denied'])(
    'with the page permission %s nothing is shown and nothing is asked',
    async (permission) => {
      (Notification as unknown as { permission: NotificationPermission }).permission = permission;
      await notifyDesktop('Te mencionaron', 'en #general');
      expect(made).toEqual([]);
      expect(requestPermission).not.toHaveBeenCalled();
    },
  );
});
