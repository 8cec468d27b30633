// The guests waiting to be let in (the badge), announced as they arrive.
export function useWaitingGuests(_meetingId: string, _enabled: boolean): number {
  return 0;
}
