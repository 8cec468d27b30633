// The user's menu in the header: presence, appearance, the companies, the profile and signing out.
import { useState } from 'react';
import { useNavigate } from 'react-router-dom';
import {
  Building2,
  Check,
  ChevronDown,
  LogOut,
  Moon,
  ShieldCheck,
  Sun,
  SunMoon,
  User,
  type LucideIcon,
} from 'lucide-react';
import { Avatar } from '@ui/foundation/src/kit';
import { useAppearance } from '@ui/foundation/src/appearance';
import { useFeedback } from '@ui/foundation/src/feedback';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { useSignedUrl } from '@ui/foundation/src/backend/signedUrl';
import { saveAppearance, savePresence } from '../services/profile';
import { useOrg } from '../session/SessionProvider';
import type { Appearance, PresenceChoice } from '../session/types';
import { useSections } from '../sections';
import { Popover } from './Popover';

export const PRESENCE_CHOICES: { value: PresenceChoice; label: string; dot: string }[] = [
  { value: 'available', label: 'Disponible', dot: 'var(--emerald)' },
  { value: 'busy', label: 'Ocupado', dot: 'var(--danger)' },
  { value: 'away', label: 'Ausente', dot: 'var(--warning)' },
  { value: 'dnd', label: 'No molestar', dot: 'var(--danger)' },
];

const APPEARANCES: { value: Appearance; label: string; icon: LucideIcon }[] = [
  { value: 'light', label: 'Claro', icon: Sun },
  { value: 'dark', label: 'Oscuro', icon: Moon },
  { value: 'system', label: 'Automático', icon: SunMoon },
];

const CHOICE_LABELS: Readonly<Record<string, string>> = Object.fromEntries(
  PRESENCE_CHOICES.map((p) => [p.value, p.label]),
);

// The label of the presence in the menu header: " · automático" when it was derived, not chosen.
export function presenceHeader(
  shown: string | null,
  chosen: string | null,
  labels: Readonly<Record<string, string>>,
): string | null {
  if (!shown) return null;
  const label = labels[shown] ?? CHOICE_LABELS[shown] ?? shown;
  return shown !== chosen && shown !== 'call' ? `${label} · automático` : label;
}

function Section({ title, children }: { title?: string; children: React.ReactNode }) {
  return (
    <div className="border-t border-border px-2 py-2">
      {title && <p className="px-2 pb-1 text-[11px] font-semibold tracking-wide text-muted uppercase">{title}</p>}
      {children}
    </div>
  );
}

export function UserMenu() {
  const { session, profile, orgs, current, isPlatformAdmin, switchOrg, refreshProfile, signOut } = useOrg();
  const client = useBackend();
  const { appearance, setAppearance } = useAppearance();
  const { toast } = useFeedback();
  const navigate = useNavigate();
  const [open, setOpen] = useState(false);
  const avatarUrl = useSignedUrl('avatars', profile?.avatar_path ?? null);
  const userId = session?.user?.id;
  const { useLivePresence, presenceLabels } = useSections();
  const live = useLivePresence(userId);
  const chosen = profile?.presence ?? null;
  const shown = live ?? chosen;
  const name = profile?.full_name ?? '';

  const go = (path: string) => {
    setOpen(false);
    navigate(path);
  };

  async function choosePresence(value: PresenceChoice) {
    if (!userId) return;
    try {
      await savePresence(client, userId, value);
    } catch (error) {
      toast(friendlyError(error), 'danger');
      return;
    }
    await refreshProfile();
  }
  function chooseAppearance(value: Appearance) {
    setAppearance(value);
    if (userId)
      void saveAppearance(client, userId, value).catch((error: unknown) => toast(friendlyError(error), 'danger'));
  }
  function chooseCompany(orgId: string) {
    void switchOrg(orgId);
    go('/');
  }
  function leave() {
    setOpen(false);
    signOut().catch((error: unknown) => toast(friendlyError(error), 'danger'));
  }

  const header = presenceHeader(shown, chosen, presenceLabels);
  return (
    <div className="relative">
      <button
        type="button"
        aria-label="Menú de usuario"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className="flex items-center gap-1.5 rounded-full p-0.5 text-white/80 hover:text-white"
      >
        <Avatar name={name} src={avatarUrl ?? undefined} size={36} presence={shown ?? undefined} />
        <ChevronDown size={16} aria-hidden />
      </button>
      <Popover
        open={open}
        onClose={() => setOpen(false)}
        label="Menú de usuario"
        className="right-0 w-[300px] overflow-hidden"
      >
        <div className="flex items-center gap-3 px-4 py-4">
          <Avatar name={name} src={avatarUrl ?? undefined} size={40} />
          <div className="min-w-0">
            <p className="truncate text-sm font-semibold">{name}</p>
            <p className="truncate text-xs text-muted">{profile?.email ?? session?.user?.email}</p>
            {header && (
              <p className="mt-0.5 text-xs text-muted" data-testid="presence-header">
                {header}
              </p>
            )}
          </div>
        </div>
        <Section>
          {PRESENCE_CHOICES.map((p) => (
            <button
              key={p.value}
              type="button"
              aria-pressed={chosen === p.value}
              onClick={() => void choosePresence(p.value)}
              className={`flex w-full items-center gap-2.5 rounded-lg px-2 py-1.5 text-left text-sm hover:bg-surface-2 ${chosen === p.value ? 'bg-primary-soft font-medium' : ''}`}
            >
              <span aria-hidden className="h-2.5 w-2.5 rounded-full" style={{ background: p.dot }} />
              {p.label}
            </button>
          ))}
        </Section>
        <Section title="Apariencia">
          <div className="grid grid-cols-3 gap-1">
            {APPEARANCES.map(({ value, label, icon: Icon }) => (
              <button
                key={value}
                type="button"
                aria-pressed={appearance === value}
                onClick={() => chooseAppearance(value)}
                className={`flex flex-col items-center gap-1 rounded-lg py-2 text-xs hover:bg-surface-2 ${appearance === value ? 'bg-primary-soft font-semibold text-primary' : ''}`}
              >
                <Icon size={16} aria-hidden />
                {label}
              </button>
            ))}
          </div>
        </Section>
        <Section title="Empresas">
          {orgs.map((entry) => (
            <button
              key={entry.org.id}
              type="button"
              onClick={() => chooseCompany(entry.org.id)}
              className="flex w-full items-center gap-2.5 rounded-lg px-2 py-1.5 text-left text-sm hover:bg-surface-2"
            >
              <Building2 size={16} className="shrink-0 text-muted" aria-hidden />
              <span className="min-w-0 flex-1 truncate">
                {entry.org.trade_name}
                {entry.org.status === 'suspended' && <span className="text-danger"> (suspendida)</span>}
              </span>
              {entry.org.id === current.org.id && (
                <Check size={16} className="text-primary" aria-label="Empresa actual" />
              )}
            </button>
          ))}
          <button
            type="button"
            onClick={() => go('/empresas/nueva')}
            className="flex w-full items-center gap-2.5 rounded-lg px-2 py-1.5 text-left text-sm text-primary hover:bg-surface-2"
          >
            + Registrar otra empresa
          </button>
        </Section>
        <div className="border-t border-border px-2 py-2">
          <button
            type="button"
            onClick={() => go('/perfil')}
            className="flex w-full items-center gap-2.5 rounded-lg px-2 py-1.5 text-left text-sm hover:bg-surface-2"
          >
            <User size={16} className="text-muted" aria-hidden />
            Mi perfil y seguridad
          </button>
          {isPlatformAdmin && (
            <button
              type="button"
              onClick={() => go('/superadmin')}
              className="flex w-full items-center gap-2.5 rounded-lg px-2 py-1.5 text-left text-sm hover:bg-surface-2"
            >
              <ShieldCheck size={16} className="text-muted" aria-hidden />
              Superadmin KAVIX
            </button>
          )}
          <button
            type="button"
            onClick={leave}
            className="flex w-full items-center gap-2.5 rounded-lg px-2 py-1.5 text-left text-sm text-danger hover:bg-danger-soft"
          >
            <LogOut size={16} aria-hidden />
            Cerrar sesión
          </button>
        </div>
      </Popover>
    </div>
  );
}
