// How the people, presence and notifications of a company plug into the frame: their providers
// around the company frame, and the bell in its title bar.
import type { ReactNode } from 'react';
import { supabase } from '@ui/foundation/src/backend/client';
import type { FrameSlots } from '@ui/frame/src/slots';
import { PeopleProvider } from './PeopleProvider';
import { NotificationBell } from './notifications/NotificationBell';
import { NotificationsProvider } from './notifications/NotificationsProvider';

function CompanyProviders({ children }: { children: ReactNode }) {
  return (
    <NotificationsProvider client={supabase}>
      <PeopleProvider client={supabase}>{children}</PeopleProvider>
    </NotificationsProvider>
  );
}

export const peopleFrameSlots: Partial<FrameSlots> = { CompanyProviders, TitleBarItems: NotificationBell };
