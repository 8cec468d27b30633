// The dialogs opened from the chat page's sidebar.
import type { ConversationSummary } from '../types';
import { BrowseChannelsDialog } from './BrowseChannelsDialog';
import { NewChannelDialog } from './NewChannelDialog';
import { NewMessageDialog } from './NewMessageDialog';

export type ChatDialog = 'channel' | 'message' | 'browse' | null;

export function ChatDialogs({
  open,
  onClose,
  convs,
  onChanged,
}: {
  open: ChatDialog;
  onClose: () => void;
  convs: readonly ConversationSummary[];
  onChanged: () => void;
}) {
  return (
    <>
      <NewChannelDialog open={open === 'channel'} onClose={onClose} onCreated={onChanged} />
      <NewMessageDialog open={open === 'message'} onClose={onClose} onCreated={onChanged} />
      <BrowseChannelsDialog open={open === 'browse'} onClose={onClose} convs={convs} onJoined={onChanged} />
    </>
  );
}
