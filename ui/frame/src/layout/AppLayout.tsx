// The company frame's layout: the navigation rail, the header (search, help, bell, user menu), the
// section on screen, the person dialog's host and the suspended company's notice.
import { useEffect, useState, type ReactNode } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { ChevronLeft, ChevronRight, CircleHelp, Search } from 'lucide-react';
import { Logo } from '@ui/foundation/src/brand';
import { IconButton } from '@ui/foundation/src/kit';
import { isMac, isModKey, modKeyLabel } from '@ui/foundation/src/platform';
import { useOrg, useSession } from '../session/SessionProvider';
import { useSections } from '../sections';
import { DRAG_REGION } from '@ui/foundation/src/host/dragRegion';
import { HelpDialog } from './HelpDialog';
import { sectionOf, shortcutFor } from './nav';
import { NavRail } from './NavRail';
import { UserMenu } from './UserMenu';

export function SuspendedNotice({ reason }: { reason: string | null }) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-2 p-10 text-center">
      <h1 className="text-xl font-bold text-text">Esta empresa está suspendida</h1>
      <p className="max-w-md text-sm text-muted">
        {reason?.trim() ? reason : 'Contacta con el soporte de KAVIX para más información.'}
      </p>
    </div>
  );
}

const isUnderConsole = (path: string) => path === '/superadmin' || path.startsWith('/superadmin/');

export function AppLayout({ children }: { children: ReactNode }) {
  const { org } = useOrg();
  const { isPlatformAdmin } = useSession();
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const [searchOpen, setSearchOpen] = useState(false);
  const [helpOpen, setHelpOpen] = useState(false);
  const { NotificationBell, PersonDialogHost, SearchPalette, useEventReminders } = useSections();
  useEventReminders();

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      // Control with Alt is how AltGr reaches the page on Windows: typing "[" or "]" on a Spanish
      // keyboard must not move through history.
      if (!isModKey(event) || event.altKey) return;
      const action = shortcutFor(event.key);
      if (!action) return;
      event.preventDefault();
      if (action.kind === 'search') setSearchOpen(true);
      else if (action.kind === 'back') navigate(-1);
      else if (action.kind === 'forward') navigate(1);
      else navigate(action.path);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [navigate]);

  return (
    <div className="flex h-screen w-screen flex-col overflow-hidden bg-chrome">
      <header
        {...DRAG_REGION}
        className={`flex h-[72px] shrink-0 items-center gap-4 pr-5 ${isMac ? 'pl-[92px]' : 'pl-5'}`}
      >
        <div {...DRAG_REGION} className="flex w-[170px] shrink-0 items-center">
          <Logo light />
        </div>
        <div className="flex items-center gap-1 text-white">
          <IconButton label="Atrás" onClick={() => navigate(-1)}>
            <ChevronLeft size={18} />
          </IconButton>
          <IconButton label="Adelante" onClick={() => navigate(1)}>
            <ChevronRight size={18} />
          </IconButton>
        </div>
        <div {...DRAG_REGION} className="flex min-w-0 flex-1 justify-center">
          <button
            type="button"
            onClick={() => setSearchOpen(true)}
            className="flex h-11 w-full max-w-[720px] items-center gap-2 rounded-xl bg-white/9 px-4 text-sm text-white/80 hover:bg-white/13"
          >
            <Search size={18} aria-hidden />
            <span>Buscar </span>
            <span className="text-white/45">({modKeyLabel} K)</span>
          </button>
        </div>
        <div className="flex items-center gap-2">
          <NotificationBell />
          <IconButton label="Ayuda" onClick={() => setHelpOpen(true)}>
            <CircleHelp size={18} />
          </IconButton>
          <UserMenu />
        </div>
      </header>
      <div className="flex min-h-0 flex-1">
        <NavRail />
        <main className="min-w-0 flex-1 overflow-auto rounded-tl-[20px] bg-bg">
          {/* The platform console uses nothing of the company, so a suspended one does not hide it. */}
          {org.status === 'suspended' && !(isPlatformAdmin && isUnderConsole(pathname)) ? (
            <SuspendedNotice reason={org.suspended_reason} />
          ) : (
            <div key={sectionOf(pathname)} className="h-full">
              {children}
            </div>
          )}
        </main>
      </div>
      <SearchPalette open={searchOpen} onClose={() => setSearchOpen(false)} />
      <PersonDialogHost />
      <HelpDialog open={helpOpen} onClose={() => setHelpOpen(false)} />
    </div>
  );
}
