// What the company frame mounts at start from the calendar: the reminder scheduler (which loads its
// recurrence rules on demand). The frame's entry imports this file rather than the index.
export { useEventReminders } from './useEventReminders';
