import { invoke } from './invoke';

// Opens the address with the system's default handler (no particular program named).
export async function openUrl(url: string): Promise<void> {
  await invoke<null>('plugin:opener|open_url', { url });
}
