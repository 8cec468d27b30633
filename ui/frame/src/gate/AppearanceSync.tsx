// Keeps the appearance stored in the user's profile applied.
import { useEffect } from 'react';
import { useAppearance } from '@ui/foundation/src/appearance';
import { useSession } from '../session/SessionProvider';

// Applies the appearance stored in the profile whenever it changes to a value.
export function AppearanceSync() {
  const { profile } = useSession();
  const { setAppearance } = useAppearance();
  const stored = profile?.appearance;
  useEffect(() => {
    if (stored === 'light' || stored === 'dark' || stored === 'system') setAppearance(stored);
  }, [stored, setAppearance]);
  return null;
}
