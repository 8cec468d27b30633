// The shell's window: its state and the calls that change it.
import { isDesktopShell, invoke } from './invoke';
import { listen, type UnlistenFn } from './event';

const label = 'main';

// The shell's window `main`. In a browser the commands do nothing (the title goes to the document).
export const currentWindow = {
  async startDragging(): Promise<void> {
    if (isDesktopShell()) await invoke<null>('plugin:window|start_dragging', { label });
  },
  async toggleMaximize(): Promise<void> {
    if (isDesktopShell()) await invoke<null>('plugin:window|internal_toggle_maximize', { label });
  },
  async isMaximized(): Promise<boolean> {
    return isDesktopShell() ? invoke<boolean>('plugin:window|is_maximized', { label }) : false;
  },
  async setTitle(value: string): Promise<void> {
    if (isDesktopShell()) await invoke<null>('plugin:window|set_title', { label, value });
    else document.title = value;
  },
  async title(): Promise<string> {
    return isDesktopShell() ? invoke<string>('plugin:window|title', { label }) : document.title;
  },
  async destroy(): Promise<void> {
    if (isDesktopShell()) await invoke<null>('plugin:window|destroy', { label });
  },

  // While a handler is registered, a close of the window waits for it; the window closes when the
  // handler finishes without calling `preventDefault` on the event. A failing handler does not keep
  // the window open.
  async onCloseRequested(fn: (event: { preventDefault: () => void }) => void | Promise<void>): Promise<UnlistenFn> {
    return listen<null>('window://close-requested', async () => {
      let prevented = false;
      try {
        await fn({
          preventDefault: () => {
            prevented = true;
          },
        });
      } finally {
        if (!prevented) await invoke<null>('plugin:window|destroy', { label });
      }
    });
  },
};

export function getCurrentWindow() {
  return currentWindow;
}
