import { afterEach, describe, expect, test, vi } from 'vitest';
import { fakeHost } from './testing/fakeHost';

async function loadPlatform(userAgent: string, inShell: boolean) {
  vi.resetModules();
  vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(userAgent);
  const host = fakeHost();
  if (inShell) window.__KAVIX_HOST__ = host;
  else delete window.__KAVIX_HOST__;
  return { platform: await import('./platform'), host };
}

afterEach(() => {
  delete window.__KAVIX_HOST__;
});

const MAC = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15';
const WINDOWS = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/120.0';

describe('platform facts', () => {
  test.each([
    [MAC, true, '⌘', { metaKey: true, ctrlKey: false }, { metaKey: false, ctrlKey: true }],
    ['something on a MACHINE', true, '⌘', { metaKey: true, ctrlKey: false }, { metaKey: false, ctrlKey: true }],
    [WINDOWS, false, 'Ctrl', { metaKey: false, ctrlKey: true }, { metaKey: true, ctrlKey: false }],
  ])('%s', async (ua, mac, label, modifier, other) => {
    const { platform } = await loadPlatform(ua, false);
    expect(platform.isMac).toBe(mac);
    expect(platform.modKeyLabel).toBe(label);
    expect(platform.isModKey(modifier)).toBe(true);
    expect(platform.isModKey(other)).toBe(false);
  });

  test('the shell is detected by its bridge', async () => {
    expect((await loadPlatform(WINDOWS, true)).platform.isDesktopShell()).toBe(true);
    expect((await loadPlatform(WINDOWS, false)).platform.isDesktopShell()).toBe(false);
  });
});

describe('openExternalUrl', () => {
  test('inside the shell the host opener opens it with the system default', async () => {
    const { platform, host } = await loadPlatform(WINDOWS, true);
    host.answers.set('plugin:opener|open_url', () => null);
    const open = vi.spyOn(window, 'open');
    await platform.openExternalUrl('https://example.org/ayuda');
    expect(host.calls).toEqual([{ cmd: 'plugin:opener|open_url', args: { url: 'https://example.org/ayuda' } }]);
    expect(open).not.toHaveBeenCalled();
  });

  test('a refusal of the host reaches the caller', async () => {
    const { platform, host } = await loadPlatform(WINDOWS, true);
    host.answers.set('plugin:opener|open_url', () => {
      throw 'Not allowed to open url https://blocked.example';
    });
    await expect(platform.openExternalUrl('https://blocked.example')).rejects.toMatch(/Not allowed/);
  });

  test.each([[true], [false]])(
    'addresses other than web, mail and telephone are refused (shell: %s)',
    async (inShell) => {
      const { platform, host } = await loadPlatform(WINDOWS, inShell);
      const open = vi.spyOn(window, 'open').mockReturnValue(null);
      for (const url of [
        'javascript:alert(1)',
        'file:///etc/passwd',
        'data:text/html,<script>1</script>',
        'no es una dirección',
      ]) {
        await expect(platform.openExternalUrl(url)).rejects.toThrow('No se puede abrir esta dirección.');
      }
      expect(open).not.toHaveBeenCalled();
      expect(host.calls).toEqual([]);
    },
  );

  test('in a browser it opens a new tab with no opener', async () => {
    const { platform } = await loadPlatform(WINDOWS, false);
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    await platform.openExternalUrl('mailto:soporte@example.org');
    expect(open).toHaveBeenCalledWith('mailto:soporte@example.org', '_blank', 'noopener');
  });
});
