// The navigation rail: one entry a section, with its badge, and the "more" menu.
import { useState } from 'react';
import { Link, useLocation, useNavigate } from 'react-router-dom';
import { Building2, MoreHorizontal, Settings, ShieldCheck, User, type LucideIcon } from 'lucide-react';
import { useSession } from '../session/SessionProvider';
import { useSections } from '../sections';
import { ADMIN_PERMISSIONS, badgeText, isUnder, NAV_ITEMS } from './nav';
import { Popover } from './Popover';

interface NavItemProps {
  path: string;
  label: string;
  icon: LucideIcon;
  exact?: boolean;
  badge?: number;
}

export function NavItem({ path, label, icon: Icon, exact = false, badge = 0 }: NavItemProps) {
  const { pathname } = useLocation();
  const active = isUnder(pathname, path, exact);
  const text = badgeText(badge);
  return (
    <Link
      to={path}
      aria-current={active ? 'page' : undefined}
      className={`relative flex flex-col items-center gap-1 rounded-xl py-3 text-[12.5px] font-medium transition-colors ${
        active ? 'bg-white/12 text-white' : 'text-chrome-text hover:bg-white/6 hover:text-white'
      }`}
    >
      {active && <span aria-hidden className="absolute top-2 bottom-2 -left-3 w-[3px] rounded-r bg-accent" />}
      <span className="relative">
        <Icon size={22} strokeWidth={1.75} aria-hidden />
        {text && (
          <span
            data-testid="nav-badge"
            className="absolute -top-2 -right-3 flex h-[18px] min-w-[18px] items-center justify-center rounded-full bg-lime px-1 text-[10.5px] font-bold text-chrome"
          >
            {text}
          </span>
        )}
      </span>
      {label}
    </Link>
  );
}

function MenuEntry({ icon: Icon, label, onClick }: { icon: LucideIcon; label: string; onClick: () => void }) {
  return (
    <button
      type="button"
      onClick={onClick}
      className="flex w-full items-center gap-3 rounded-lg px-3 py-2 text-left text-sm hover:bg-surface-2"
    >
      <Icon size={18} className="text-muted" aria-hidden />
      {label}
    </button>
  );
}

export function MoreMenu() {
  const { can, isPlatformAdmin } = useSession();
  const [open, setOpen] = useState(false);
  const navigate = useNavigate();
  const go = (path: string) => {
    setOpen(false);
    navigate(path);
  };
  const admin = ADMIN_PERMISSIONS.some((key) => can(key));
  return (
    <div className="relative">
      <button
        type="button"
        onClick={() => setOpen((o) => !o)}
        aria-expanded={open}
        className="flex w-full flex-col items-center gap-1 rounded-xl py-3 text-[12.5px] font-medium text-chrome-text hover:bg-white/6 hover:text-white"
      >
        <MoreHorizontal size={22} strokeWidth={1.75} aria-hidden />
        Más
      </button>
      <Popover open={open} onClose={() => setOpen(false)} label="Más" placement="right" className="w-[240px] p-2">
        <MenuEntry icon={Building2} label="Organización" onClick={() => go('/organizacion')} />
        {admin && <MenuEntry icon={Settings} label="Administración" onClick={() => go('/admin')} />}
        <MenuEntry icon={User} label="Mi perfil" onClick={() => go('/perfil')} />
        {isPlatformAdmin && <MenuEntry icon={ShieldCheck} label="Superadmin KAVIX" onClick={() => go('/superadmin')} />}
      </Popover>
    </div>
  );
}

export function NavRail() {
  const { useUnreadCount } = useSections();
  const unread = useUnreadCount();
  return (
    <nav aria-label="Navegación principal" className="relative z-10 flex w-[104px] shrink-0 flex-col gap-1 px-3 pb-4">
      {NAV_ITEMS.map((item) => (
        <NavItem key={item.path} {...item} exact={item.path === '/'} badge={item.path === '/chat' ? unread : 0} />
      ))}
      <div className="mx-3 my-2 border-t border-white/10" />
      <MoreMenu />
    </nav>
  );
}
