// What other subsystems use of meetings.
export * from './services/meetings';
export type { Meeting, MeetingGrant, MeetingTokenRequest, MeetingAction, MeetingStatus } from './types';
