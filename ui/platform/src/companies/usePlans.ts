// The plans, read when a section that shows them opens.
import { useCallback, useEffect, useState } from 'react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { listPlans } from '../services/companies';
import type { Plan } from '../types';

export function usePlans(): { plans: Plan[]; load: () => Promise<void> } {
  const client = useBackend();
  const [plans, setPlans] = useState<Plan[]>([]);
  const load = useCallback(async () => {
    try {
      setPlans(await listPlans(client));
    } catch {
      // A failed read keeps what is shown; the list starts empty and the next load tries again.
    }
  }, [client]);
  useEffect(() => {
    void load();
  }, [load]);
  return { plans, load };
}
