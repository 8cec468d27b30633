// The shell's process: restarting the application.
import { isDesktopShell, invoke } from './invoke';

// Ends the application and starts it again; the promise never settles on success. In a browser the
// page reloads.
export async function relaunch(): Promise<void> {
  if (!isDesktopShell()) {
    window.location.reload();
    return;
  }
  await invoke('plugin:process|restart');
}
