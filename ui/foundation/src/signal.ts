// A change that one part of the interface announces and others wait for, found by import rather
// than by an event name on the window: `emit()` calls every current subscriber once.
export interface Signal {
  emit(): void;
  // Answers the function that ends the subscription.
  subscribe(listener: () => void): () => void;
}

export function createSignal(): Signal {
  const listeners = new Set<() => void>();
  return {
    emit() {
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      const own = () => listener();
      listeners.add(own);
      return () => listeners.delete(own);
    },
  };
}
