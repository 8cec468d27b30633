// Re-renders the caller whenever one of the given events fires on an emitter (the room or one of
// its participants); the returned number changes with each of them.
import { useEffect, useState } from 'react';

interface Emitter {
  on(event: string, listener: (...args: never[]) => void): unknown;
  off(event: string, listener: (...args: never[]) => void): unknown;
}

export function useEvents(emitter: Emitter | undefined, events: readonly string[]): number {
  const [version, setVersion] = useState(0);
  const key = events.join(' ');
  useEffect(() => {
    if (!emitter) return;
    const bump = () => setVersion((v) => v + 1);
    const names = key.split(' ');
    for (const name of names) emitter.on(name, bump);
    return () => {
      for (const name of names) emitter.off(name, bump);
    };
  }, [emitter, key]);
  return version;
}
