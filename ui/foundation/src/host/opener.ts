// The shell's opener, loaded only when an address is opened inside the shell.
import { invoke } from './invoke';

export async function openInShell(url: string): Promise<void> {
  await invoke<null>('plugin:opener|open_url', { url });
}
