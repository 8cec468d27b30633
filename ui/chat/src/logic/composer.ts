// The composer's rules that do not depend on the screen: drafts, the chosen files and what is left
// of the text after a send.
import { MAX_UPLOAD_BYTES } from '@ui/files/src';

export const MAX_TEXT = 8000;
export const MAX_FILES = 10;

const draftKey = (conversationId: string) => `kavix-draft:${conversationId}`;

export function readDraft(conversationId: string): string {
  try {
    return localStorage.getItem(draftKey(conversationId)) ?? '';
  } catch {
    return '';
  }
}

export function writeDraft(conversationId: string, text: string): void {
  try {
    localStorage.setItem(draftKey(conversationId), text);
  } catch {
    /* storage full or refused */
  }
}

export function clearDraft(conversationId: string): void {
  try {
    localStorage.removeItem(draftKey(conversationId));
  } catch {
    /* nothing to remove */
  }
}

// Appends the files of 1 byte to the upload limit, keeps the first ten; names the first file over
// the limit.
export function addFiles(
  current: readonly File[],
  incoming: readonly File[],
): { files: File[]; tooLarge: File | null } {
  const tooLarge = incoming.find((f) => f.size > MAX_UPLOAD_BYTES) ?? null;
  const fitting = incoming.filter((f) => f.size > 0 && f.size <= MAX_UPLOAD_BYTES);
  return { files: [...current, ...fitting].slice(0, MAX_FILES), tooLarge };
}

// The text once a message went out: `sent` was the field's text when the send began, `now` is the
// field's text when the uploads ended. What was typed meanwhile stays.
export function remainingText(sent: string, now: string): string {
  if (now === sent) return '';
  if (now.startsWith(sent)) return now.slice(sent.length).replace(/^\s+/, '');
  return now;
}
