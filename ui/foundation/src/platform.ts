// Where the interface runs. Each fact is fixed once, when the main script loads.

export const isDesktopShell: boolean = typeof window !== 'undefined' && window.__KAVIX_HOST__ !== undefined;

export const isMac: boolean = typeof navigator !== 'undefined' && /mac/i.test(navigator.userAgent);

export const modKeyLabel: string = isMac ? '⌘' : 'Ctrl';

export function isModKey(event: Pick<KeyboardEvent, 'metaKey' | 'ctrlKey'>): boolean {
  return isMac ? event.metaKey : event.ctrlKey;
}

// Inside the shell the system's default handler opens the address; in a browser, a new tab with no
// opener relation.
export async function openExternalUrl(url: string): Promise<void> {
  if (isDesktopShell) {
    const { openUrl } = await import('./host/opener');
    await openUrl(url);
    return;
  }
  window.open(url, '_blank', 'noopener');
}
