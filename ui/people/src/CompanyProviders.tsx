// The providers the company frame runs inside: notifications, then the company's people.
import type { ReactNode } from 'react';
import { PeopleProvider } from './PeopleProvider';
import { NotificationsProvider } from './notifications/NotificationsProvider';

// Around the company frame: the user's notifications, and inside them the company's people.
export function CompanyProviders({ children }: { children: ReactNode }) {
  return (
    <NotificationsProvider>
      <PeopleProvider>{children}</PeopleProvider>
    </NotificationsProvider>
  );
}
