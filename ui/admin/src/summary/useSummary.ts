// The summary's figures: each read starts at once and on its own; a failed count counts as zero.
import { useEffect, useState } from 'react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import {
  countOpenTickets,
  countPendingInvitations,
  readRecentAudit,
  readStorageUsage,
  type StorageUsage,
} from '../services/summary';
import type { AuditEntry } from '../audit/audit';

export interface Summary {
  invitations: number | null;
  storage: StorageUsage | null;
  tickets: number | null;
  recent: AuditEntry[];
}

const EMPTY: Summary = { invitations: null, storage: null, tickets: null, recent: [] };

export function useSummary(orgId: string, withInvitations: boolean, withAudit: boolean): Summary {
  const client = useBackend();
  const [summary, setSummary] = useState<Summary>(EMPTY);

  useEffect(() => {
    setSummary(EMPTY);
    let live = true;
    const put = (patch: Partial<Summary>) => {
      if (live) setSummary((prev) => ({ ...prev, ...patch }));
    };
    if (withInvitations) {
      countPendingInvitations(client, orgId, new Date()).then(
        (n) => put({ invitations: n }),
        () => put({ invitations: 0 }),
      );
    }
    // A failed storage read leaves the figure unknown.
    readStorageUsage(client, orgId).then(
      (storage) => put({ storage }),
      () => undefined,
    );
    countOpenTickets(client, orgId).then(
      (n) => put({ tickets: n }),
      () => put({ tickets: 0 }),
    );
    if (withAudit) {
      readRecentAudit(client, orgId).then(
        (recent) => put({ recent }),
        () => put({ recent: [] }),
      );
    }
    return () => {
      live = false;
    };
  }, [client, orgId, withInvitations, withAudit]);

  return summary;
}
