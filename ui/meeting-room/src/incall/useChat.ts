// The call's chat messages and the count of those not yet seen.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { useRoomContext } from '@livekit/components-react';
import { chatFor, fromOthers, type ChatStore, type ReceivedChatMessage } from './chatStore';

export function useCallChat(): { messages: ReceivedChatMessage[]; store: ChatStore } {
  const room = useRoomContext();
  const store = chatFor(room);
  const subscribe = useCallback((notify: () => void) => store.subscribe(notify), [store]);
  const messages = useSyncExternalStore(subscribe, () => store.messages);
  return { messages, store };
}

// Messages from others that arrived while the chat panel was closed; 0 while it is open.
export function useChatUnread(chatOpen: boolean): number {
  const room = useRoomContext();
  const [unread, setUnread] = useState(0);
  const open = useRef(chatOpen);
  useEffect(() => {
    open.current = chatOpen;
    if (chatOpen) setUnread(0);
  }, [chatOpen]);
  useEffect(
    () =>
      chatFor(room).subscribe((added) => {
        const count = fromOthers(added);
        if (!open.current && count > 0) setUnread((n) => n + count);
      }),
    [room],
  );
  return chatOpen ? 0 : unread;
}
