// What happens in the call beside the stage: chat, participants, ending the call for everyone, the
// waiting guests.
import { createElement } from 'react';

export function ChatPanel(_props: Record<string, never>) {
  return createElement('div', { 'data-testid': 'chat-panel' });
}

// Messages from others counted while the chat panel is closed; 0 while it is open.
export function useChatUnread(_chatOpen: boolean): number {
  return 0;
}

export function ParticipantsPanel(_props: { meetingId: string; isHost: boolean }) {
  return createElement('div', { 'data-testid': 'participants-panel' });
}

export function EndForAllButton(_props: { meetingId: string; onBeforeDisconnect: () => void; onEnded: () => void }) {
  return null;
}

// The guests waiting to be let in (the badge), announced as they arrive.
export function useWaitingGuests(_meetingId: string, _enabled: boolean): number {
  return 0;
}
