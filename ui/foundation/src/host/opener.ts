import { ExternalUrlError, isExternalUrl } from '../platform';
import { inShell, invoke } from './invoke';

// Opens the address with the system's default handler (no particular program named); in a browser,
// in a new tab without an opener.
export async function openUrl(url: string): Promise<void> {
  if (!inShell()) {
    if (!isExternalUrl(url)) throw new ExternalUrlError();
    window.open(url, '_blank', 'noopener');
    return;
  }
  await invoke<null>('plugin:opener|open_url', { url });
}
