import { invoke } from './invoke';
import { listen, type UnlistenFn } from './event';

const label = 'main';

export const currentWindow = {
  startDragging: () => invoke<null>('plugin:window|start_dragging', { label }).then(() => undefined),
  toggleMaximize: () => invoke<null>('plugin:window|internal_toggle_maximize', { label }).then(() => undefined),
  isMaximized: () => invoke<boolean>('plugin:window|is_maximized', { label }),
  setTitle: (value: string) => invoke<null>('plugin:window|set_title', { label, value }).then(() => undefined),
  title: () => invoke<string>('plugin:window|title', { label }),
  destroy: () => invoke<null>('plugin:window|destroy', { label }).then(() => undefined),

  // While a handler is registered, a close of the window waits for it; the window closes when the
  // handler finishes without calling `preventDefault` on the event.
  async onCloseRequested(fn: (event: { preventDefault: () => void }) => void | Promise<void>): Promise<UnlistenFn> {
    return listen<null>('window://close-requested', async () => {
      let prevented = false;
      await fn({ preventDefault: () => { prevented = true; } });
      if (!prevented) await invoke<null>('plugin:window|destroy', { label });
    });
  },
};

export function getCurrentWindow() {
  return currentWindow;
}
