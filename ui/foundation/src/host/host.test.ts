import { describe, expect, test, vi } from 'vitest';
import { installFakeHost } from '../testing/fakeHost';
import { getCurrent, onOpenUrl } from './deepLink';
import { listen } from './event';
import { invoke } from './invoke';
import { isPermissionGranted, requestPermission, sendNotification } from './notification';
import { openExternalUrl } from '../platform';
import { relaunch } from './process';
import { check, type DownloadEvent } from './updater';
import { currentWindow } from './window';

describe('inside the shell', () => {
  const host = installFakeHost();

  // The shell delivering an event to every page listener of that name.
  // Delivers an event to every listener of it; settles when their handling has.
  async function emit(event: string, payload: unknown) {
    const listens = host().calls.filter((c) => c.cmd === 'plugin:event|listen' && c.args?.event === event);
    await Promise.all(listens.map((c) => host().deliver(c.args!.handler as number, { event, id: 1, payload })));
  }

  test("a refused command rejects with the shell's text", async () => {
    await expect(invoke('plugin:process|exit')).rejects.toBe('Command plugin:process|exit not allowed by ACL');
  });

  test('deep links: the launch link, then links opened later, until unsubscribed', async () => {
    host().answers.set('plugin:deep-link|get_current', () => ['kavix://invite?token=abc']);
    host().answers.set('plugin:event|listen', () => 7);
    host().answers.set('plugin:event|unlisten', () => null);
    expect(await getCurrent()).toEqual(['kavix://invite?token=abc']);
    const seen: string[][] = [];
    const stop = await onOpenUrl((urls) => seen.push(urls));
    await emit('deep-link://new-url', ['kavix://reunion?codigo=ff']);
    await stop();
    await emit('deep-link://new-url', ['kavix://reunion?codigo=00']);
    expect(seen).toEqual([['kavix://reunion?codigo=ff']]);
    expect(host().calls.at(-1)).toEqual({
      cmd: 'plugin:event|unlisten',
      args: { event: 'deep-link://new-url', eventId: 7 },
    });
  });

  test.each([[null], [[]]])('no launch link (%j) gives null', async (answer) => {
    host().answers.set('plugin:deep-link|get_current', () => answer);
    expect(await getCurrent()).toBeNull();
  });

  test('a listen the shell refuses leaves no callback behind', async () => {
    const drop = vi.spyOn(host(), 'dropCallback');
    await expect(listen('window://close-requested', () => {})).rejects.toMatch(/not allowed/);
    expect(drop).toHaveBeenCalledOnce();
  });

  test('updates: check, download with progress, install', async () => {
    host().answers.set('plugin:updater|check', () => ({
      rid: 3,
      currentVersion: '1.0.0',
      version: '1.1.0',
      rawJson: {},
    }));
    host().answers.set('plugin:updater|download', (args) => {
      const handler = args!.onEvent as number;
      host().dispatch(handler, { event: 'x', id: 1, payload: { event: 'Started', data: { contentLength: 10 } } });
      host().dispatch(handler, { event: 'x', id: 2, payload: { event: 'Progress', data: { chunkLength: 10 } } });
      host().dispatch(handler, { event: 'x', id: 3, payload: { event: 'Finished' } });
      return null;
    });
    host().answers.set('plugin:updater|install', () => null);
    const update = await check();
    expect(update?.version).toBe('1.1.0');
    const events: DownloadEvent[] = [];
    await update!.downloadAndInstall((e) => events.push(e));
    expect(events.map((e) => e.event)).toEqual(['Started', 'Progress', 'Finished']);
    expect(host().calls.map((c) => c.cmd)).toEqual([
      'plugin:updater|check',
      'plugin:updater|download',
      'plugin:updater|install',
    ]);
    expect(host().calls[2]!.args).toEqual({ rid: 3 });
  });

  test('no update answers null', async () => {
    host().answers.set('plugin:updater|check', () => null);
    expect(await check()).toBeNull();
  });

  test.each([
    [false, ['plugin:event|listen', 'plugin:window|destroy']],
    [true, ['plugin:event|listen']],
  ])('a close request (held: %s) closes the window unless the page holds it', async (hold, cmds) => {
    host().answers.set('plugin:event|listen', () => 1);
    host().answers.set('plugin:window|destroy', () => null);
    let ran = false;
    await currentWindow.onCloseRequested((event) => {
      ran = true;
      if (hold) event.preventDefault();
    });
    await emit('window://close-requested', null);
    expect(ran).toBe(true);
    expect(host().calls.map((c) => c.cmd)).toEqual(cmds);
  });

  test('notifications and links go to the host', async () => {
    host().answers.set('plugin:notification|is_permission_granted', () => true);
    host().answers.set('plugin:notification|request_permission', () => 'prompt');
    host().answers.set('plugin:notification|notify', () => null);
    host().answers.set('plugin:opener|open_url', () => null);
    expect(await isPermissionGranted()).toBe(true);
    expect(await requestPermission()).toBe('default');
    await sendNotification({ title: 'Nuevo mensaje', body: 'Hola' });
    await openExternalUrl('tel:+56200000000');
    expect(host().calls.slice(2)).toEqual([
      { cmd: 'plugin:notification|notify', args: { options: { title: 'Nuevo mensaje', body: 'Hola' } } },
      { cmd: 'plugin:opener|open_url', args: { url: 'tel:+56200000000' } },
    ]);
  });
});

describe('in a browser', () => {
  test('the host areas degrade instead of failing', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    expect(await getCurrent()).toBeNull();
    expect(await check()).toBeNull();
    expect(await isPermissionGranted()).toBe(false);
    expect(await requestPermission()).toBe('denied');
    await expect(sendNotification('x')).resolves.toBeUndefined();
    const stop = await onOpenUrl(() => {});
    await expect(stop()).resolves.toBeUndefined();
    expect(await currentWindow.isMaximized()).toBe(false);
    await currentWindow.setTitle('Chat · KAVIX');
    expect(document.title).toBe('Chat · KAVIX');
    await openExternalUrl('https://example.org');
    expect(open).toHaveBeenCalledWith('https://example.org', '_blank', 'noopener');
    await expect(invoke('plugin:store|load')).rejects.toThrow('solo en la aplicación de escritorio');
  });

  test('a restart reloads the page', async () => {
    const reload = vi.fn();
    vi.spyOn(window, 'location', 'get').mockReturnValue({ ...window.location, reload } as Location);
    await relaunch();
    expect(reload).toHaveBeenCalledOnce();
  });
});
