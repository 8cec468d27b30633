// The members' login sessions: read on opening and on `reload`; a failed read keeps its error in
// place of the list until a read succeeds.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { listOrgSessions } from '../services/sessions';
import type { SessionInfo } from './sessions';

export function useOrgSessions(orgId: string) {
  const client = useBackend();
  const [sessions, setSessions] = useState<SessionInfo[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const seq = useRef(0);

  const reload = useCallback(async () => {
    const mine = ++seq.current;
    try {
      const rows = await listOrgSessions(client, orgId);
      if (mine !== seq.current) return;
      setSessions(rows);
      setError(null);
    } catch (failure) {
      if (mine === seq.current) setError(friendlyError(failure));
    }
  }, [client, orgId]);

  useEffect(() => {
    setSessions(null);
    setError(null);
    void reload();
  }, [reload]);

  return { sessions, error, reload };
}
