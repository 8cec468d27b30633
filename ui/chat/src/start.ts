// What the company frame mounts at start from the chat: the unread count of the rail. The frame's
// entry imports this file rather than the index, so the chat's screens load only when it opens.
export { useUnreadCount } from './useUnreadCount';
