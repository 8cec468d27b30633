// The company's pending invitations, read on opening and whenever `people` (the directory's size)
// changes, since an accepted invitation adds a person; a failed read shows none.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { loadPendingInvitations, type PendingInvitation } from '@ui/organization/src';

export function useInvitations(orgId: string, people: number) {
  const client = useBackend();
  const [invitations, setInvitations] = useState<PendingInvitation[]>([]);
  const seq = useRef(0);

  const reload = useCallback(async () => {
    const mine = ++seq.current;
    let rows: PendingInvitation[] = [];
    try {
      rows = await loadPendingInvitations(client, orgId);
    } catch {
      rows = [];
    }
    if (mine === seq.current) setInvitations(rows);
  }, [client, orgId]);

  useEffect(() => {
    void reload();
  }, [reload, people]);

  return { invitations, reload };
}
