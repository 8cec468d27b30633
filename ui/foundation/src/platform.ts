// Where the interface runs. Each fact is fixed once, when the main script loads.

export const isDesktopShell: boolean = typeof window !== 'undefined' && window.__KAVIX_HOST__ !== undefined;

export const isMac: boolean = typeof navigator !== 'undefined' && /mac/i.test(navigator.userAgent);

export const modKeyLabel: string = isMac ? '⌘' : 'Ctrl';

export function isModKey(event: Pick<KeyboardEvent, 'metaKey' | 'ctrlKey'>): boolean {
  return isMac ? event.metaKey : event.ctrlKey;
}

const EXTERNAL_SCHEMES = new Set(['http:', 'https:', 'mailto:', 'tel:']);

export function isExternalUrl(url: string): boolean {
  try {
    return EXTERNAL_SCHEMES.has(new URL(url).protocol);
  } catch {
    return false;
  }
}

export class ExternalUrlError extends Error {
  constructor() {
    super('No se puede abrir esta dirección.');
    this.name = 'ExternalUrlError';
  }
}

// Inside the shell the system's default handler opens the address; in a browser, a new tab with no
// opener relation. Only web, mail and telephone addresses are opened, in both places (the shell's
// scope allows no more), so a link text can never run script or reach local files.
export async function openExternalUrl(url: string): Promise<void> {
  if (!isExternalUrl(url)) throw new ExternalUrlError();
  if (isDesktopShell) {
    const { openUrl } = await import('./host/opener');
    await openUrl(url);
    return;
  }
  window.open(url, '_blank', 'noopener');
}
