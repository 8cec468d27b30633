// The administration area: the side panel of the sections the member may see, and their routes.
// Any other path under /admin goes, in place of the current entry, to the first visible section.
import { useMemo, type ComponentType } from 'react';
import { NavLink, Navigate, Route, Routes } from 'react-router-dom';
import { ShieldCheck } from 'lucide-react';
import { cx } from '@ui/foundation/src/kit';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { AdminLoading } from './parts/AdminHeader';
import { visibleSections, type AdminSectionWord } from './sections';
import { AdminSummaryPage } from './summary/AdminSummaryPage';
import { AdminUsersPage } from './users/AdminUsersPage';
import { RolesPage } from './roles/RolesPage';
import { AuditLogPage } from './audit/AuditLogPage';
import { SessionsPage } from './sessions/SessionsPage';
import { CompanyDataPage } from './company/CompanyDataPage';
import { CompanySettingsPage } from './company/CompanySettingsPage';
import { SupportPlaceholder } from './parts/SupportPlaceholder';

export interface AdminPageProps {
  // The support section's screen, given by the entry (support is not a layer below this one).
  support?: ComponentType;
}

export default function AdminPage({ support: Support = SupportPlaceholder }: AdminPageProps) {
  const { can, org, permsReady } = useOrg();
  const sections = useMemo(() => visibleSections(can), [can]);
  if (!permsReady) return <AdminLoading />;

  const screens: Record<AdminSectionWord, ComponentType> = {
    resumen: AdminSummaryPage,
    empresa: CompanyDataPage,
    usuarios: AdminUsersPage,
    roles: RolesPage,
    configuracion: CompanySettingsPage,
    auditoria: AuditLogPage,
    sesiones: SessionsPage,
    soporte: Support,
  };

  return (
    <div className="flex h-full min-h-0">
      <aside className="flex w-[15rem] shrink-0 flex-col border-r border-border bg-surface">
        <div className="flex items-start gap-2 px-4 pb-3 pt-5">
          <ShieldCheck size={20} className="mt-0.5 shrink-0 text-primary" aria-hidden />
          <div className="min-w-0">
            <p className="m-0 text-[15px] font-semibold text-text">Administración</p>
            <p className="m-0 truncate text-xs text-muted">{org.trade_name}</p>
          </div>
        </div>
        <nav aria-label="Secciones de administración" className="flex flex-col gap-0.5 px-2">
          {sections.map(({ word, label, icon: Icon }) => (
            <NavLink
              key={word}
              to={`/admin/${word}`}
              className={({ isActive }) =>
                cx(
                  'flex items-center gap-2.5 rounded-lg px-3 py-2 text-sm',
                  isActive ? 'bg-primary-soft font-semibold text-primary' : 'text-text hover:bg-surface-2',
                )
              }
            >
              <Icon size={16} className="shrink-0" />
              {label}
            </NavLink>
          ))}
        </nav>
      </aside>
      <main className="min-w-0 flex-1 overflow-y-auto">
        <div className="mx-auto max-w-[64rem] p-8">
          <Routes>
            {sections.map(({ word }) => {
              const Screen = screens[word];
              return <Route key={word} path={`${word}/*`} element={<Screen />} />;
            })}
            <Route path="*" element={<Navigate to={`/admin/${sections[0]?.word ?? 'soporte'}`} replace />} />
          </Routes>
        </div>
      </main>
    </div>
  );
}
