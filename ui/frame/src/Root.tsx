import { HashRouter } from 'react-router-dom';
import { supabase } from '@ui/foundation/src/backend/client';
import { clearSignedUrlCache } from '@ui/foundation/src/backend/signedUrl';
import { AppGate } from './gate/AppGate';
import { installDragRegions } from './layout/dragRegion';
import { SessionProvider } from './session/SessionProvider';

installDragRegions();

// The session, the router and the gate, inside the appearance and feedback providers of main.tsx.
export function Root() {
  return (
    <SessionProvider client={supabase} onUserChange={clearSignedUrlCache}>
      <HashRouter>
        <AppGate />
      </HashRouter>
    </SessionProvider>
  );
}
