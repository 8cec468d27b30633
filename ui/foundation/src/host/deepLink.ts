// The shell's deep links: the link the app was opened with and those that arrive later.
import { isDesktopShell, invoke } from './invoke';
import { listen, type UnlistenFn } from './event';

// The links that launched this process (at most one), or null; always null in a browser.
export async function getCurrent(): Promise<string[] | null> {
  if (!isDesktopShell()) return null;
  const urls = await invoke<string[] | null>('plugin:deep-link|get_current');
  return Array.isArray(urls) && urls.length > 0 ? urls : null;
}

export function onOpenUrl(fn: (urls: string[]) => void): Promise<UnlistenFn> {
  return listen<string[]>('deep-link://new-url', (event) => fn(event.payload));
}
