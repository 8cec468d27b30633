// The company's meetings as the list shows them, kept current.
import { useCallback, useEffect, useState } from 'react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { listItem } from './list';
import { loadMeetings, subscribeMeetings } from './services/pages';
import type { MeetingListItem } from './types';

// The company's meetings (none until the first load), reloaded at once on every change of the
// company's meetings while the list is open.
export function useMeetings(): { rows: MeetingListItem[] | null; load: () => Promise<void> } {
  const client = useBackend();
  const { org } = useOrg();
  const [rows, setRows] = useState<MeetingListItem[] | null>(null);

  const load = useCallback(async () => {
    const loaded = await loadMeetings(client, org.id);
    const now = Date.now();
    setRows(loaded.map((r) => listItem(r, now)));
  }, [client, org.id]);

  useEffect(() => {
    void load();
    return subscribeMeetings(client, org.id, () => void load());
  }, [client, org.id, load]);

  return { rows, load };
}
