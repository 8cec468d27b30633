// What the company frame mounts at start from people: its providers, the bell, the live presence.
// The frame's entry imports this file rather than the index, so no screen of people comes with it.
export { CompanyProviders } from './CompanyProviders';
export { NotificationBell } from './notifications/NotificationBell';
export { useLivePresence } from './PeopleProvider';
export { PRESENCE_LABELS } from './presence/effective';
