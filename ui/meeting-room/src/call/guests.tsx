// The host's guest pieces of the call view: the meeting's link in the header and the guests panel.
import type { Meeting } from '@ui/meetings/src';

export function CopyLinkButton(_props: { meeting: Meeting }) {
  return null;
}

export function GuestsPanel(_props: { meeting: Meeting }) {
  return null;
}
