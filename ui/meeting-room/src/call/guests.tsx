// The host's guest pieces of the call view: the meeting's link in the header and the guests panel.
import { Copy } from 'lucide-react';
import { GuestPanel, copyMeetingLink, type Meeting } from '@ui/meetings/src';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { useFeedback } from '@ui/foundation/src/feedback';

export function CopyLinkButton({ meeting }: { meeting: Meeting }) {
  const client = useBackend();
  const { toast } = useFeedback();
  return (
    <button
      type="button"
      onClick={() => void copyMeetingLink(client, meeting.id, meeting.invite_code, toast)}
      className="inline-flex items-center gap-1.5 rounded-md px-2 py-1 text-xs hover:bg-white/10"
    >
      <Copy size={14} aria-hidden />
      Copiar enlace
    </button>
  );
}

export function GuestsPanel({ meeting }: { meeting: Meeting }) {
  return (
    <div className="h-full overflow-y-auto p-3">
      <GuestPanel meetingId={meeting.id} title={meeting.title} dark />
    </div>
  );
}
