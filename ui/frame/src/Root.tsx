// The top of the interface: session, section table, router and gate inside appearance and feedback.
import { HashRouter } from 'react-router-dom';
import type { Backend } from '@ui/foundation/src/backend/service';
import { clearSignedUrlCache } from '@ui/foundation/src/backend/signedUrl';
import { AppGate } from './gate/AppGate';
import { SectionsProvider, type Sections } from './sections';
import { SessionProvider } from './session/SessionProvider';

// The session, the subsystems' table, the router and the gate, inside the appearance and feedback
// providers of the application's entry.
export function Root({ client, sections }: { client: Backend; sections: Sections }) {
  return (
    <SessionProvider client={client} onUserChange={clearSignedUrlCache}>
      <SectionsProvider sections={sections}>
        <HashRouter>
          <AppGate />
        </HashRouter>
      </SectionsProvider>
    </SessionProvider>
  );
}
