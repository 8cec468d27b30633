// Feedback for component tests: toasts are recorded, confirmations answered by the test.
import type { ReactNode } from 'react';
import { vi } from 'vitest';
import { FeedbackContext, type Feedback } from '../feedback';

export function fakeFeedback(answer = true) {
  const toast = vi.fn<Feedback['toast']>();
  const confirm = vi.fn<Feedback['confirm']>(async () => answer);
  const Provider = ({ children }: { children: ReactNode }) => (
    <FeedbackContext.Provider value={{ toast, confirm }}>{children}</FeedbackContext.Provider>
  );
  return { toast, confirm, Provider };
}
