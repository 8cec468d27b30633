// Guest links and the waiting room: reads, the link's procedures, the decision on a guest, and the
// links and texts that are shared with people outside the company. Each takes the client first.
import { unwrap, type Backend } from '@ui/foundation/src/backend/service';
import { GUEST_SITE_URL } from '../guestSite';
import type { GuestDecision, GuestLink, GuestStatus, MeetingGuest } from '../types';
import { meetingAppLink, removeParticipant } from './meetings';

export const GUEST_STATUS_LABELS: Record<GuestStatus, string> = {
  waiting: 'En sala de espera',
  admitted: 'Admitido',
  rejected: 'Rechazado',
  removed: 'Expulsado',
  left: 'Salió',
  expired: 'Enlace cerrado',
};

export type GuestLinkExpiry = 'default' | '24' | '168' | '720';

// The choices for a new link, in the order they are offered.
export const GUEST_LINK_EXPIRY: readonly { value: GuestLinkExpiry; label: string }[] = [
  { value: 'default', label: 'Al terminar la reunión (+12 h)' },
  { value: '24', label: '24 horas' },
  { value: '168', label: '7 días' },
  { value: '720', label: '30 días' },
];

// An admitted guest counts as in the call while its last sign of life is younger than this.
export const GUEST_IN_CALL_MS = 150_000;

// A link is reused only while it stays valid for longer than this.
export const GUEST_LINK_REUSE_MS = 60_000;

export const LINK_COPIED = 'Enlace copiado: abre la reunión en el navegador, sin instalar nada';
export const APP_LINK_COPIED =
  'Copiado el enlace para la app de KAVIX. El enlace web para externos lo comparte quien organiza.';

const GUEST_COLUMNS = 'id,meeting_id,display_name,email,status,created_at,joined_at,last_seen_at';

export function guestWebLink(token: string): string {
  return `${GUEST_SITE_URL}/join/#${token}`;
}

// `p_expires_at` for a choice: null leaves the end of the meeting plus 12 h to the backend.
export function guestLinkExpiresAt(choice: GuestLinkExpiry, now: number = Date.now()): string | null {
  return choice === 'default' ? null : new Date(now + Number(choice) * 3_600_000).toISOString();
}

export function isGuestInCall(guest: MeetingGuest, now: number = Date.now()): boolean {
  return (
    guest.status === 'admitted' &&
    guest.last_seen_at !== null &&
    now - Date.parse(guest.last_seen_at) < GUEST_IN_CALL_MS
  );
}

export function invitationText(title: string, link: string): string {
  return `Te invito a la reunión «${title}» en KAVIX Vazedurur. Entra desde tu navegador, sin instalar nada: ${link}`;
}

export function whatsappShareUrl(text: string): string {
  return `https://wa.me/?text=${encodeURIComponent(text)}`;
}

export function mailShareUrl(title: string, text: string): string {
  return `mailto:?subject=${encodeURIComponent(`Invitación: ${title}`)}&body=${encodeURIComponent(text)}`;
}

// --- reads and channel ------------------------------------------------------------------------------

export interface GuestState {
  link: GuestLink | null;
  guests: MeetingGuest[];
}

// An answer, or a failed one when the request could not even be made.
async function settled(request: () => PromiseLike<{ data: unknown; error: unknown }>) {
  try {
    return await request();
  } catch (error) {
    return { data: null, error };
  }
}

// The meeting's active link and its guests; a failed read counts as no link and no guests.
export async function loadGuestState(client: Backend, meetingId: string): Promise<GuestState> {
  const [link, guests] = await Promise.all([
    settled(() =>
      client.from('meeting_guest_links').select('*').eq('meeting_id', meetingId).is('revoked_at', null).maybeSingle(),
    ),
    settled(() =>
      client
        .from('meeting_guests')
        .select(GUEST_COLUMNS)
        .eq('meeting_id', meetingId)
        .order('created_at', { ascending: true }),
    ),
  ]);
  return {
    link: link.error ? null : ((link.data as GuestLink | null) ?? null),
    guests: guests.error ? [] : ((guests.data ?? []) as MeetingGuest[]),
  };
}

let channelSerial = 0;

// Every change of the meeting's guests and links. The topic is for the meeting's administrators;
// each subscription has its own, so that two panels of one meeting never share a channel.
export function subscribeGuests(client: Backend, meetingId: string, onChange: () => void): () => void {
  const channel = client
    .channel(`guests:${meetingId}:${++channelSerial}`, { config: { private: true } })
    .on(
      'postgres_changes',
      { event: '*', schema: 'public', table: 'meeting_guests', filter: `meeting_id=eq.${meetingId}` },
      onChange,
    )
    .on(
      'postgres_changes',
      { event: '*', schema: 'public', table: 'meeting_guest_links', filter: `meeting_id=eq.${meetingId}` },
      onChange,
    )
    .subscribe();
  return () => {
    void client.removeChannel(channel);
  };
}

// --- the link's procedures --------------------------------------------------------------------------

export async function createGuestLink(
  client: Backend,
  meetingId: string,
  options: { requireApproval: boolean; requireEmail: boolean; expiresAt: string | null },
): Promise<GuestLink> {
  const data = await unwrap(
    client.rpc('create_guest_link', {
      p_meeting: meetingId,
      p_require_approval: options.requireApproval,
      p_require_email: options.requireEmail,
      p_expires_at: options.expiresAt,
    }),
  );
  return data as GuestLink;
}

export type GuestLinkRule = 'require_approval' | 'require_email' | 'locked';

export async function updateGuestLink(client: Backend, linkId: string, rule: GuestLinkRule, on: boolean) {
  await unwrap(client.rpc('update_guest_link', { p_link: linkId, [`p_${rule}`]: on }));
}

export async function revokeGuestLink(client: Backend, linkId: string): Promise<void> {
  await unwrap(client.rpc('revoke_guest_link', { p_link: linkId }));
}

// The guest web link of a link valid for more than another minute, made (approval on, e-mail off,
// default expiry) when there is none; throws the backend's refusal.
export async function ensureGuestLink(client: Backend, meetingId: string, now: () => number = Date.now) {
  const data = await unwrap(
    client
      .from('meeting_guest_links')
      .select('token,expires_at')
      .eq('meeting_id', meetingId)
      .is('revoked_at', null)
      .maybeSingle(),
  );
  const current = data as Pick<GuestLink, 'token' | 'expires_at'> | null;
  if (current && Date.parse(current.expires_at) - now() > GUEST_LINK_REUSE_MS) return guestWebLink(current.token);
  const made = await createGuestLink(client, meetingId, {
    requireApproval: true,
    requireEmail: false,
    expiresAt: null,
  });
  return guestWebLink(made.token);
}

export async function writeClipboard(text: string): Promise<void> {
  if (!navigator.clipboard) throw new Error('Sin portapapeles');
  await navigator.clipboard.writeText(text);
}

// Puts the guest web link on the clipboard, or, when that cannot be had (no right to make guest
// links, a refused clipboard), the app link. A failure of the fallback's write too is told as such.
export async function copyMeetingLink(
  client: Backend,
  meetingId: string,
  inviteCode: string,
  toast: (text: string, tone?: 'success' | 'danger' | 'info') => void,
): Promise<void> {
  try {
    await writeClipboard(await ensureGuestLink(client, meetingId));
    toast(LINK_COPIED);
    return;
  } catch {
    // Falls back to the app link below.
  }
  try {
    await writeClipboard(meetingAppLink(inviteCode));
    toast(APP_LINK_COPIED);
  } catch {
    toast('No se pudo copiar el enlace.', 'danger');
  }
}

// Records a decision on a guest (admit, reject, remove); throws the backend's refusal.
export async function recordGuestDecision(client: Backend, guestId: string, action: GuestDecision): Promise<void> {
  await unwrap(client.rpc('decide_guest', { p_guest: guestId, p_action: action }));
}

// Applies a decision on a guest; throws the backend's refusal. An expelled guest is also taken out
// of the media room at once (a failure there is not the user's concern: the guest can no longer
// get a token).
export async function decideGuest(
  client: Backend,
  meetingId: string,
  guest: Pick<MeetingGuest, 'id'>,
  action: GuestDecision,
): Promise<void> {
  await recordGuestDecision(client, guest.id, action);
  if (action === 'remove') {
    try {
      await removeParticipant(client, meetingId, `guest-${guest.id}`);
    } catch {
      // Ignored on purpose.
    }
  }
}
