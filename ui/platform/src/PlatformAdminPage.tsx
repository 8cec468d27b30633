// The platform console: the side panel of sections and the chosen one, inside the company frame or,
// for an administrator without a company, standalone with a header of its own.
import { Suspense } from 'react';
import { NavLink, Navigate, Route, Routes, useNavigate } from 'react-router-dom';
import { LogOut, ShieldCheck } from 'lucide-react';
import { Logo } from '@ui/foundation/src/brand';
import { Button, EmptyState, cx } from '@ui/foundation/src/kit';
import { DRAG_REGION } from '@ui/foundation/src/host/dragRegion';
import { isMac } from '@ui/foundation/src/platform';
import { useSession } from '@ui/frame/src/session/SessionProvider';
import { PLATFORM_SECTIONS } from './sections';
import { PlatformLoading } from './widgets';

function Console() {
  return (
    <div className="flex h-full min-h-0">
      <aside className="flex w-[15rem] shrink-0 flex-col border-r border-border bg-surface">
        <div className="flex items-center gap-2 px-5 py-5">
          <ShieldCheck size={22} className="text-primary" />
          <div>
            <p className="m-0 text-sm font-semibold text-text">Superadmin</p>
            <p className="m-0 text-xs text-muted">Plataforma KAVIX</p>
          </div>
        </div>
        <nav aria-label="Secciones de plataforma" className="flex flex-col gap-0.5 px-2">
          {PLATFORM_SECTIONS.map(({ word, label, icon: Icon }) => (
            <NavLink
              key={word}
              to={`/superadmin/${word}`}
              className={({ isActive }) =>
                cx(
                  'flex items-center gap-2.5 rounded-[10px] px-3 py-2 text-sm',
                  isActive ? 'bg-primary-soft font-semibold text-primary' : 'text-text hover:bg-surface-2',
                )
              }
            >
              <Icon size={17} />
              {label}
            </NavLink>
          ))}
        </nav>
      </aside>
      <main className="min-w-0 flex-1 overflow-y-auto">
        <div className="mx-auto max-w-[72rem] p-8">
          <Suspense fallback={<PlatformLoading />}>
            <Routes>
              {PLATFORM_SECTIONS.map(({ word, Component }) => (
                <Route key={word} path={word === 'soporte' ? 'soporte/*' : word} element={<Component />} />
              ))}
              <Route path="*" element={<Navigate to="/superadmin/resumen" replace />} />
            </Routes>
          </Suspense>
        </div>
      </main>
    </div>
  );
}

function StandaloneHeader() {
  const { signOut } = useSession();
  const navigate = useNavigate();
  return (
    <header
      {...DRAG_REGION}
      className="flex h-16 shrink-0 items-center bg-chrome pr-5 text-chrome-text"
      style={{ paddingLeft: isMac ? '6rem' : '1.25rem' }}
    >
      <Logo light />
      <div className="ml-auto flex gap-2">
        <Button variant="ghost" size="sm" className="text-chrome-text" onClick={() => navigate('/')}>
          Crear o unirme a una empresa
        </Button>
        <Button variant="ghost" size="sm" className="text-chrome-text" onClick={() => void signOut()}>
          <LogOut size={15} />
          Cerrar sesión
        </Button>
      </div>
    </header>
  );
}

export default function PlatformAdminPage({ standalone = false }: { standalone?: boolean }) {
  const { isPlatformAdmin } = useSession();
  if (!isPlatformAdmin) {
    return (
      <div className="p-10">
        <EmptyState
          icon={<ShieldCheck size={20} />}
          title="Acceso restringido"
          text="Esta sección es sólo para el equipo de KAVIX."
        />
      </div>
    );
  }
  if (!standalone) return <Console />;
  return (
    <div className="flex h-screen flex-col bg-bg">
      <StandaloneHeader />
      <div className="min-h-0 flex-1">
        <Console />
      </div>
    </div>
  );
}
