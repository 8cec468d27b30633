// What happens in the call beside the stage: chat, participants, ending the call for everyone, the
// waiting guests.
export { ChatPanel } from './ChatPanel';
export { useChatUnread } from './useChat';
export { ParticipantsPanel } from './ParticipantsPanel';
export { VolumeSlider } from './VolumeSlider';
export { EndForAllButton, type EndForAllButtonProps } from './EndForAllButton';
export { useWaitingGuests } from './useWaitingGuests';
export { parseMeta, type ParticipantMeta } from './participantMeta';
