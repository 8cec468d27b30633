// The call's chat, one per room: the media components' chat (text streams on `lk.chat`, a copy as a
// reliable data message on `lk-chat-topic`, duplicates dropped) subscribed once, so the messages
// outlive the chat panel and the unread count sees every arrival. A new room (a retry) starts empty.
import { setupChat } from '@livekit/components-core';
import type { ReceivedChatMessage } from '@livekit/components-core';
import type { Room } from 'livekit-client';

export type { ReceivedChatMessage };
export const MAX_CHAT_LENGTH = 1000;

type ChatSetup = (room: Room) => Pick<ReturnType<typeof setupChat>, 'messageObservable' | 'send'>;
type Listener = (added: ReceivedChatMessage[]) => void;

export class ChatStore {
  messages: ReceivedChatMessage[] = [];
  private listeners = new Set<Listener>();
  private sendText: (text: string) => Promise<unknown>;

  constructor(room: Room, setup: ChatSetup = setupChat) {
    const chat = setup(room);
    this.sendText = (text) => chat.send(text);
    chat.messageObservable.subscribe((list) => {
      // The list only grows; an entry replaced in place (the same message twice) adds nothing.
      const added = list.slice(this.messages.length);
      this.messages = list;
      for (const listener of this.listeners) listener(added);
    });
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  send(text: string): Promise<unknown> {
    return this.sendText(text);
  }
}

const stores = new WeakMap<Room, ChatStore>();

export function chatFor(room: Room, setup?: ChatSetup): ChatStore {
  let store = stores.get(room);
  if (!store) {
    store = new ChatStore(room, setup);
    stores.set(room, store);
  }
  return store;
}

export function fromOthers(messages: ReceivedChatMessage[]): number {
  return messages.filter((m) => !m.from?.isLocal).length;
}
