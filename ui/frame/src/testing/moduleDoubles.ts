// Stand-ins for the shared backend client and feedback modules in component tests. A test file mocks
// the modules with these factories and sets `doubles.client` (a FakeBackend's client) and, when it
// watches toasts, `doubles.toast`:
//   vi.mock('@ui/foundation/src/backend/client', async () => (await import('@ui/frame/src/testing/moduleDoubles')).clientModule());
import { configure } from '@testing-library/react';
import type { ReactNode } from 'react';
import { vi } from 'vitest';

// Generous waits: these run beside heavy builds on a shared machine.
configure({ asyncUtilTimeout: 5000 });
vi.setConfig({ testTimeout: 20_000 });

export const doubles = {
  client: null as unknown,
  toast: ((..._args: unknown[]) => {}) as (...args: unknown[]) => void,
};

export const clientModule = () => ({ get supabase() { return doubles.client; } });

// Confirmations are always accepted.
export const feedbackModule = () => ({
  useFeedback: () => ({ toast: (...args: unknown[]) => doubles.toast(...args), confirm: async () => true }),
  FeedbackProvider: ({ children }: { children: ReactNode }) => children,
});
