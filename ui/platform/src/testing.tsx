// Mounts a console screen for a test, with a fake backend and recorded feedback.
import type { ReactNode } from 'react';
import { render } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { BackendProvider } from '@ui/foundation/src/backend/BackendProvider';
import type { Backend } from '@ui/foundation/src/backend/service';
import { fakeFeedback } from '@ui/foundation/src/testing/fakeFeedback';

export function mountScreen(client: Backend, screen: ReactNode) {
  const feedback = fakeFeedback();
  const view = render(
    <MemoryRouter>
      <BackendProvider client={client}>
        <feedback.Provider>{screen}</feedback.Provider>
      </BackendProvider>
    </MemoryRouter>,
  );
  return { ...view, feedback };
}
