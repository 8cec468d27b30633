// Where the interface runs. The platform's facts are fixed once, when the main script loads.
import { isDesktopShell } from './host/invoke';

export { isDesktopShell };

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

// The one way the interface opens an address outside itself. Inside the shell the system's default
// handler opens it (no particular program named); in a browser, a new tab with no opener relation.
// Only web, mail and telephone addresses are opened, in both places (the shell's scope allows no
// more), so a link text can never run script or reach local files.
export async function openExternalUrl(url: string): Promise<void> {
  if (!isExternalUrl(url)) throw new ExternalUrlError();
  if (isDesktopShell()) {
    const { openInShell } = await import('./host/opener');
    await openInShell(url);
    return;
  }
  window.open(url, '_blank', 'noopener');
}
