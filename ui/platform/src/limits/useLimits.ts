// Both settings rows, read together when the page opens and again after each save.
import { useCallback, useEffect, useState } from 'react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { loadStorageSettings, loadVideoSettings } from '../services/limits';
import type { StorageSettings, VideoSettings } from '../types';

export function useLimits() {
  const client = useBackend();
  const [video, setVideo] = useState<VideoSettings | null>(null);
  const [storage, setStorage] = useState<StorageSettings | null>(null);
  const load = useCallback(async () => {
    const [v, s] = await Promise.allSettled([loadVideoSettings(client), loadStorageSettings(client)]);
    // A row that could not be read keeps the loader on (or the values shown before).
    if (v.status === 'fulfilled') setVideo(v.value);
    if (s.status === 'fulfilled') setStorage(s.value);
  }, [client]);
  useEffect(() => {
    void load();
  }, [load]);
  return { video, storage, load };
}
