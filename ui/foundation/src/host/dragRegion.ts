// Window drag regions. Elements marked with `data-drag-region` move the window when the press lands on
// the element itself (not on a button or field inside it); a double press toggles maximisation. Only
// inside the desktop shell; in a browser the marks do nothing.
import { isDesktopShell } from './invoke';

export const DRAG_REGION = { 'data-drag-region': '' } as const;

let installed = false;

export function installDragRegions(doc: Document = document): void {
  if (installed || !isDesktopShell()) return;
  installed = true;
  doc.addEventListener('mousedown', (event) => {
    if (event.button !== 0) return;
    const target = event.target as HTMLElement | null;
    if (!target || !target.hasAttribute('data-drag-region')) return;
    event.preventDefault();
    const double = event.detail === 2;
    void import('./window')
      .then(({ currentWindow }) => (double ? currentWindow.toggleMaximize() : currentWindow.startDragging()))
      .catch(() => {
        /* the window stays where it is */
      });
  });
}
