// A meeting's guest invitations: the guest link, its rules, and the guests with their admission.
import { useState, type ReactNode } from 'react';
import { Check, Copy, Link2, Mail, MessageCircle, RefreshCw, Share2, UserMinus, X } from 'lucide-react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { useFeedback } from '@ui/foundation/src/feedback';
import { Button, IconButton, Select, cx } from '@ui/foundation/src/kit';
import { openExternalUrl } from '@ui/foundation/src/platform';
import {
  GUEST_LINK_EXPIRY,
  GUEST_STATUS_LABELS,
  createGuestLink,
  decideGuest,
  guestLinkExpiresAt,
  guestWebLink,
  invitationText,
  isGuestInCall,
  mailShareUrl,
  revokeGuestLink,
  updateGuestLink,
  whatsappShareUrl,
  writeClipboard,
  type GuestLinkExpiry,
  type GuestLinkRule,
} from '../services/guests';
import type { GuestDecision, MeetingGuest } from '../types';
import { useGuestLink } from '../useGuestLink';

export const COPIED_MS = 1_500;

interface Props {
  meetingId: string;
  title: string;
  dark?: boolean;
}

const expiryText = (iso: string) =>
  new Intl.DateTimeFormat('es-CL', { dateStyle: 'medium', timeStyle: 'short' }).format(new Date(iso));
const clockText = (iso: string) =>
  new Intl.DateTimeFormat('es-CL', { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }).format(new Date(iso));

// The guest link of a meeting (made, shared, tuned, disabled) and its waiting room, for the
// meeting's administrators. `dark` draws it for the call's dark surface.
export function GuestPanel({ meetingId, title, dark = false }: Props) {
  const client = useBackend();
  const { toast, confirm } = useFeedback();
  const { link, guests, loaded, reload } = useGuestLink(meetingId);
  const [approval, setApproval] = useState(true);
  const [email, setEmail] = useState(false);
  const [expiry, setExpiry] = useState<GuestLinkExpiry>('default');
  const [busy, setBusy] = useState(false);
  const [copied, setCopied] = useState(false);

  if (!loaded) return null;
  const muted = dark ? 'text-white/60' : 'text-muted';
  const tinted = dark ? 'bg-white/10' : 'bg-surface-2';
  const webLink = link ? guestWebLink(link.token) : '';
  const invitation = link ? invitationText(title, webLink) : '';

  const generate = async () => {
    if (
      link &&
      !(await confirm({
        title: 'Generar un enlace nuevo',
        text: 'El enlace actual dejará de funcionar y quienes esperan en la sala de espera tendrán que volver a pedir entrar.',
        confirmLabel: 'Generar nuevo',
      }))
    )
      return;
    setBusy(true);
    try {
      // A new link in place of one keeps that link's waiting room and e-mail rules.
      await createGuestLink(client, meetingId, {
        requireApproval: link ? link.require_approval : approval,
        requireEmail: link ? link.require_email : email,
        expiresAt: guestLinkExpiresAt(expiry),
      });
      toast('Enlace para invitados listo');
    } catch (error) {
      toast(friendlyError(error), 'danger');
    } finally {
      setBusy(false);
    }
  };

  const disable = async () => {
    if (!link) return;
    const yes = await confirm({
      title: 'Desactivar el enlace',
      text: 'Nadie más podrá entrar con este enlace. Los invitados que ya están en la llamada siguen dentro hasta que los expulses.',
      confirmLabel: 'Desactivar',
      danger: true,
    });
    if (!yes) return;
    try {
      await revokeGuestLink(client, link.id);
      toast('Enlace desactivado');
    } catch (error) {
      toast(friendlyError(error), 'danger');
    }
  };

  const setRule = async (rule: GuestLinkRule, on: boolean) => {
    if (!link) return;
    try {
      await updateGuestLink(client, link.id, rule, on);
    } catch (error) {
      toast(friendlyError(error), 'danger');
    }
    await reload();
  };

  const copy = async () => {
    try {
      await writeClipboard(webLink);
      setCopied(true);
      setTimeout(() => setCopied(false), COPIED_MS);
    } catch {
      toast('No se pudo copiar el enlace.', 'danger');
    }
  };

  const share = async () => {
    if (typeof navigator.share === 'function') {
      try {
        await navigator.share({ title, text: invitation });
      } catch {
        // A cancelled or failed share is left alone.
      }
      return;
    }
    try {
      await writeClipboard(invitation);
      toast('Invitación copiada');
    } catch {
      // Nothing to share through.
    }
  };

  const decide = async (guest: MeetingGuest, action: GuestDecision) => {
    if (
      action === 'remove' &&
      !(await confirm({
        title: 'Expulsar invitado',
        text: `${guest.display_name} saldrá de la llamada y no podrá volver a entrar con esta invitación.`,
        confirmLabel: 'Expulsar',
        danger: true,
      }))
    )
      return;
    try {
      await decideGuest(client, meetingId, guest, action);
      toast(
        action === 'admit'
          ? `${guest.display_name} puede entrar`
          : action === 'reject'
            ? `Solicitud de ${guest.display_name} rechazada`
            : `${guest.display_name} fue expulsado`,
      );
    } catch (error) {
      toast(friendlyError(error), 'danger');
    }
    await reload();
  };

  const waiting = guests.filter((g) => g.status === 'waiting');
  const others = guests.filter((g) => g.status !== 'waiting');
  const now = Date.now();

  return (
    <div className={cx('flex flex-col gap-3 text-[14px]', dark && 'text-white')} data-testid="guest-panel">
      {link ? (
        <>
          <div className={cx('flex items-center gap-2 rounded-[10px] px-3 py-2', tinted)}>
            <Link2 size={16} className={muted} aria-hidden />
            <span className="min-w-0 flex-1 truncate" data-selectable data-testid="guest-link">
              {webLink}
            </span>
            <Button
              size="sm"
              variant="secondary"
              onClick={() => void copy()}
              icon={copied ? <Check size={14} /> : <Copy size={14} />}
            >
              {copied ? 'Copiado' : 'Copiar'}
            </Button>
          </div>
          <div className="flex flex-wrap gap-2">
            <Button
              size="sm"
              variant="soft"
              icon={<MessageCircle size={14} />}
              onClick={() => void openExternalUrl(whatsappShareUrl(invitation)).catch(() => undefined)}
            >
              WhatsApp
            </Button>
            <Button
              size="sm"
              variant="soft"
              icon={<Mail size={14} />}
              onClick={() => void openExternalUrl(mailShareUrl(title, invitation)).catch(() => undefined)}
            >
              Correo
            </Button>
            <Button size="sm" variant="soft" icon={<Share2 size={14} />} onClick={() => void share()}>
              Compartir
            </Button>
          </div>
          <div className="flex flex-col gap-1">
            <CheckBox
              label="Sala de espera: admitir a cada invitado"
              checked={link.require_approval}
              onChange={(on) => void setRule('require_approval', on)}
            />
            <CheckBox
              label="Pedir correo electrónico"
              checked={link.require_email}
              onChange={(on) => void setRule('require_email', on)}
            />
            <CheckBox
              label="Bloquear nuevos ingresos"
              checked={link.locked}
              onChange={(on) => void setRule('locked', on)}
            />
          </div>
          <p className={cx('text-[13px]', muted)}>
            Caduca el {expiryText(link.expires_at)}. Al finalizar la reunión se desactiva solo.
          </p>
          <div className="flex flex-wrap gap-2">
            <Button size="sm" variant="secondary" icon={<RefreshCw size={14} />} onClick={() => void generate()}>
              Enlace nuevo
            </Button>
            <Button size="sm" variant="ghost-danger" icon={<X size={14} />} onClick={() => void disable()}>
              Desactivar enlace
            </Button>
          </div>
        </>
      ) : (
        <>
          <p className={muted}>
            Genera un enlace para que personas de fuera de la empresa entren desde su navegador, sin cuenta ni instalar
            nada.
          </p>
          <div className="flex flex-col gap-1">
            <CheckBox label="Admitir a cada invitado (sala de espera)" checked={approval} onChange={setApproval} />
            <CheckBox label="Pedir correo electrónico" checked={email} onChange={setEmail} />
          </div>
          <label className="flex items-center gap-2">
            <span>El enlace caduca</span>
            <Select
              value={expiry}
              onChange={(e) => setExpiry(e.target.value as GuestLinkExpiry)}
              className="w-auto"
              aria-label="El enlace caduca"
            >
              {GUEST_LINK_EXPIRY.map((c) => (
                <option key={c.value} value={c.value}>
                  {c.label}
                </option>
              ))}
            </Select>
          </label>
          <div>
            <Button icon={<Link2 size={15} />} loading={busy} onClick={() => void generate()}>
              Generar enlace para invitados
            </Button>
          </div>
        </>
      )}

      {waiting.length > 0 && (
        <Section title={`Sala de espera (${waiting.length})`}>
          {waiting.map((g) => (
            <div key={g.id} className="flex items-center gap-2 py-1" data-guest={g.id}>
              <span className="min-w-0 flex-1">
                <span className="block truncate font-medium">{g.display_name}</span>
                {g.email && <span className={cx('block truncate text-[12px]', muted)}>{g.email}</span>}
              </span>
              <Button size="sm" onClick={() => void decide(g, 'admit')}>
                Admitir
              </Button>
              <Button size="sm" variant="danger" onClick={() => void decide(g, 'reject')}>
                Rechazar
              </Button>
            </div>
          ))}
        </Section>
      )}
      {others.length > 0 && (
        <Section title="Invitados externos">
          {others.map((g) => {
            const inCall = isGuestInCall(g, now);
            return (
              <div key={g.id} className="flex items-center gap-2 py-1" data-guest={g.id}>
                <span
                  aria-hidden
                  data-in-call={inCall}
                  className={cx(
                    'h-2 w-2 shrink-0 rounded-full',
                    inCall ? 'bg-emerald' : dark ? 'bg-white/30' : 'bg-muted/50',
                  )}
                />
                <span className="min-w-0 flex-1 truncate">{g.display_name}</span>
                <span className={cx('text-[12px]', muted)}>
                  {inCall ? 'En la llamada' : GUEST_STATUS_LABELS[g.status]}
                  {g.joined_at ? ` · ${clockText(g.joined_at)}` : ''}
                </span>
                {g.status === 'admitted' && (
                  <IconButton
                    label={`Expulsar a ${g.display_name}`}
                    title="Expulsar"
                    onClick={() => void decide(g, 'remove')}
                  >
                    <UserMinus size={15} />
                  </IconButton>
                )}
              </div>
            );
          })}
        </Section>
      )}
    </div>
  );
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div>
      <p className="mb-1 text-[13px] font-semibold">{title}</p>
      {children}
    </div>
  );
}

function CheckBox({ label, checked, onChange }: { label: string; checked: boolean; onChange: (on: boolean) => void }) {
  return (
    <label className="flex items-center gap-2">
      <input type="checkbox" checked={checked} onChange={(e) => onChange(e.target.checked)} />
      <span>{label}</span>
    </label>
  );
}
