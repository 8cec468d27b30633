// The overview's data: asked once when the section opens.
import { useEffect, useState } from 'react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { loadOverview } from '../services/overview';
import type { PlatformOverview } from '../types';

export function useOverview(): { overview: PlatformOverview | null; error: string | null } {
  const client = useBackend();
  const [overview, setOverview] = useState<PlatformOverview | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    loadOverview(client).then(
      (o) => live && setOverview(o),
      (e: unknown) => live && setError(friendlyError(e)),
    );
    return () => {
      live = false;
    };
  }, [client]);
  return { overview, error };
}
