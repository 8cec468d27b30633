// Mounted by the gate once the session has loaded: hands the application's context to the link
// controller (which keeps links that arrive while it is unmounted, such as during the splash of a
// sign-in) and turns recovery mode on when the client announces a password recovery.
import { useEffect, useRef } from 'react';
import { useNavigate } from 'react-router-dom';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { useFeedback } from '@ui/foundation/src/feedback';
import { watchPasswordRecovery } from '../services/links';
import { useSession } from '../session/SessionProvider';
import { LinkController, type LinkContext } from './controller';
import { onDeepLink } from './source';

// One for the whole run of the application.
export const appLinks = new LinkController(onDeepLink);

export function LinkHandler({ onRecovery, links = appLinks }: { onRecovery: () => void; links?: LinkController }) {
  const client = useBackend();
  const { session, refresh, switchOrg } = useSession();
  const { toast } = useFeedback();
  const navigate = useNavigate();
  const context: LinkContext = {
    client,
    signedIn: !!session,
    toast: (text, tone) => toast(text, tone),
    navigate,
    refresh,
    switchOrg,
    onRecovery,
  };
  const latest = useRef(context);
  latest.current = context;

  useEffect(() => watchPasswordRecovery(client, () => latest.current.onRecovery()), [client]);
  useEffect(() => links.attach(latest.current), [links]);
  const signedIn = !!session;
  useEffect(() => {
    links.update(latest.current);
  }, [links, signedIn, refresh, switchOrg, navigate]);
  return null;
}
