// What other subsystems use of meetings.
export * from './services/meetings';
export { inviteToMeeting } from './services/pages';
export {
  GUEST_IN_CALL_MS,
  GUEST_LINK_EXPIRY,
  GUEST_STATUS_LABELS,
  copyMeetingLink,
  decideGuest,
  recordGuestDecision,
  ensureGuestLink,
  guestWebLink,
  isGuestInCall,
  type GuestLinkExpiry,
} from './services/guests';
export { GUEST_SITE_URL } from './guestSite';
export { useGuestLink, type GuestLinkValue } from './useGuestLink';
export { GuestPanel } from './components/GuestPanel';
export type {
  GuestLink,
  GuestStatus,
  Meeting,
  MeetingGrant,
  MeetingGuest,
  MeetingTokenRequest,
  MeetingAction,
  MeetingStatus,
} from './types';
export { meetingsRoutes } from './routes';
export { meetingWhen, splitMeetings, joinCodeOf, listItem } from './list';
export type { MeetingListItem } from './types';
