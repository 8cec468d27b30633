// The audit log under the page's filters: cleared and read again from the first page whenever the
// company or a filter changes, then continued page by page below the last id shown.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { readAuditPage } from '../services/audit';
import { AUDIT_PAGE_SIZE, type AuditEntry, type AuditFilters } from './audit';

export function useAuditLog(orgId: string, filters: AuditFilters) {
  const client = useBackend();
  const [entries, setEntries] = useState<AuditEntry[] | null>(null);
  const [more, setMore] = useState(false);
  const [loadingMore, setLoadingMore] = useState(false);
  const seq = useRef(0);
  const { group, actor, from, to } = filters;

  useEffect(() => {
    const mine = ++seq.current;
    setEntries(null);
    setMore(false);
    readAuditPage(client, orgId, { group, actor, from, to }).then(
      (rows) => {
        if (mine !== seq.current) return;
        setEntries(rows);
        setMore(rows.length === AUDIT_PAGE_SIZE);
      },
      () => {
        if (mine === seq.current) setEntries([]);
      },
    );
  }, [client, orgId, group, actor, from, to]);

  const loadMore = useCallback(async () => {
    const last = entries?.[entries.length - 1];
    if (!last) return;
    const mine = seq.current;
    setLoadingMore(true);
    try {
      const rows = await readAuditPage(client, orgId, { group, actor, from, to }, last.id);
      if (mine !== seq.current) return;
      setEntries((prev) => [...(prev ?? []), ...rows]);
      setMore(rows.length === AUDIT_PAGE_SIZE);
    } catch {
      if (mine === seq.current) setMore(false);
    } finally {
      setLoadingMore(false);
    }
  }, [client, orgId, entries, group, actor, from, to]);

  return { entries, more, loadingMore, loadMore };
}
