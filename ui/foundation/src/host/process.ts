import { invoke } from './invoke';

// Ends the application and starts it again; the promise never settles on success.
export async function relaunch(): Promise<void> {
  await invoke('plugin:process|restart');
}
