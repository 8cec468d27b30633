// The window's in-call flag, set by the meeting room while its call view is shown.

let inCall = false;
const listeners = new Set<(value: boolean) => void>();

export function isInCall(): boolean {
  return inCall;
}

// Listeners hear only real changes: setting the value it already has notifies nobody.
export function setInCall(value: boolean): void {
  if (value === inCall) return;
  inCall = value;
  for (const listener of [...listeners]) listener(value);
}

export function onInCallChange(listener: (value: boolean) => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}
