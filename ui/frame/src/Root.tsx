import { HashRouter } from 'react-router-dom';
import { supabase } from '@ui/foundation/src/backend/client';
import { clearSignedUrlCache } from '@ui/foundation/src/backend/signedUrl';
import { AppGate } from './gate/AppGate';
import { installDragRegions } from './layout/dragRegion';
import { SessionProvider } from './session/SessionProvider';
import { FrameSlotsProvider, type FrameSlots } from './slots';

installDragRegions();

// The session, the router and the gate, inside the appearance and feedback providers of main.tsx;
// `slots` are what the subsystems plug into the frame.
export function Root({ slots }: { slots?: Partial<FrameSlots> }) {
  return (
    <SessionProvider client={supabase} onUserChange={clearSignedUrlCache}>
      <FrameSlotsProvider slots={slots}>
        <HashRouter>
          <AppGate />
        </HashRouter>
      </FrameSlotsProvider>
    </SessionProvider>
  );
}
