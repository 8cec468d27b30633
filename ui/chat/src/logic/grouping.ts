// Which messages share a header and where a new day begins.
import type { Message } from '../types';

export const GROUP_WINDOW_MS = 300_000;

export interface MessageRow {
  message: Message;
  // A day separator comes before this message.
  newDay: boolean;
  // Drawn under the previous message's header.
  grouped: boolean;
}

function sameLocalDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

export function groupMessages(messages: readonly Message[]): MessageRow[] {
  return messages.map((message, i) => {
    const prev = i > 0 ? messages[i - 1] : undefined;
    const at = new Date(message.created_at);
    const newDay = !prev || !sameLocalDay(new Date(prev.created_at), at);
    const grouped =
      !newDay &&
      !!prev &&
      prev.sender_id === message.sender_id &&
      message.parent_id === null &&
      at.getTime() - new Date(prev.created_at).getTime() < GROUP_WINDOW_MS;
    return { message, newDay, grouped };
  });
}
