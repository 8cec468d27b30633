// People, presence and notifications of the current company: what other screens use.
export type {
  DirectoryPerson,
  LiveEntry,
  LiveMap,
  Notification,
  NotificationLink,
  PresenceChoice,
  PresenceMeta,
  PresenceState,
} from './types';
export { PeopleProvider, CompanyPeople, useLivePresence, usePeople, type PeopleValue } from './PeopleProvider';
export { PRESENCE_LABELS, effectivePresence } from './presence/effective';
export { IDLE_THRESHOLD_SECONDS, systemIdleSeconds } from './presence/idle';
export { isInCall, onInCallChange, setInCall } from './presence/inCall';
export { UserAvatar, type UserAvatarProps } from './components/UserAvatar';
export { PeoplePicker, type PeoplePickerProps } from './components/PeoplePicker';
export {
  UNIT_COLORS,
  UNIT_ICONS,
  UNIT_KIND_LABELS,
  unitVisual,
  type UnitColor,
  type UnitIcon,
  type UnitKind,
} from './units/unitVisuals';
export {
  NotificationsProvider,
  CompanyNotifications,
  useNotifications,
  type NotificationsValue,
} from './notifications/NotificationsProvider';
export { NotificationBell } from './notifications/NotificationBell';
export { notificationPath } from './notifications/notificationPath';
export { notifyDesktop } from './notifications/notifyDesktop';
export { CompanyProviders } from './CompanyProviders';
