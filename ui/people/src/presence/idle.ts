// How long the user has not touched the machine: the shell asks the system; a page measures its own
// input events from the moment the interface loads.
import { isDesktopShell } from '@ui/foundation/src/platform';
import { hostIdleSeconds } from '../services/host';

export const IDLE_THRESHOLD_SECONDS = 300;

let lastInput = Date.now();

const INPUT_EVENTS = ['pointermove', 'pointerdown', 'keydown', 'wheel', 'touchstart'] as const;
if (typeof window !== 'undefined') {
  const touch = () => {
    lastInput = Date.now();
  };
  for (const name of INPUT_EVENTS) window.addEventListener(name, touch, { capture: true, passive: true });
}

export async function systemIdleSeconds(): Promise<number> {
  if (isDesktopShell()) {
    const answer = await hostIdleSeconds();
    if (answer !== null) return answer;
  }
  return (Date.now() - lastInput) / 1000;
}
