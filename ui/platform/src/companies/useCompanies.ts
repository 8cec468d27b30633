// The companies list, asked 250 ms after the page opens and after the last change of the search.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { useFeedback } from '@ui/foundation/src/feedback';
import { listCompanies } from '../services/companies';
import type { PlatformCompany } from '../types';

export const SEARCH_WAIT_MS = 250;

export function useCompanies(search: string) {
  const client = useBackend();
  const { toast } = useFeedback();
  const [companies, setCompanies] = useState<PlatformCompany[] | null>(null);
  const searchRef = useRef(search);
  searchRef.current = search;

  const load = useCallback(async () => {
    try {
      setCompanies(await listCompanies(client, searchRef.current));
    } catch (e) {
      toast(friendlyError(e), 'danger');
      setCompanies([]);
    }
  }, [client, toast]);

  useEffect(() => {
    const timer = setTimeout(() => void load(), SEARCH_WAIT_MS);
    return () => clearTimeout(timer);
  }, [search, load]);

  return { companies, reload: load };
}
