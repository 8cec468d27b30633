// Every company with its size, storage, activity, plan and state; plans changed, companies
// suspended and reactivated.
import { useState } from 'react';
import { Search } from 'lucide-react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { useFeedback } from '@ui/foundation/src/feedback';
import { formatDate, timeAgo } from '@ui/foundation/src/format';
import { Button, Card, Input, Select } from '@ui/foundation/src/kit';
import { formatFileSize } from '@ui/files/src';
import { setCompanyPlan, setCompanyStatus } from '../services/companies';
import type { PlatformCompany } from '../types';
import { PlatformHeader, PlatformLoading } from '../widgets';
import { SuspendDialog } from './SuspendDialog';
import { useCompanies } from './useCompanies';
import { usePlans } from './usePlans';

const HEADS = ['Empresa', 'Personas', 'Espacio', 'Actividad', 'Plan', 'Estado', ''];

export default function PlatformCompaniesPage() {
  const client = useBackend();
  const { toast } = useFeedback();
  const [search, setSearch] = useState('');
  const { companies, reload } = useCompanies(search);
  const { plans } = usePlans();
  const [suspending, setSuspending] = useState<PlatformCompany | null>(null);

  async function changePlan(company: PlatformCompany, plan: string) {
    try {
      await setCompanyPlan(client, company.id, plan);
    } catch (e) {
      toast(friendlyError(e), 'danger');
      return;
    }
    toast('Plan actualizado', 'success');
    await reload();
  }

  async function reactivate(company: PlatformCompany) {
    try {
      await setCompanyStatus(client, company.id, 'active', null);
    } catch (e) {
      toast(friendlyError(e), 'danger');
      return;
    }
    toast('Empresa reactivada', 'success');
    await reload();
  }

  return (
    <div>
      <PlatformHeader
        title="Empresas"
        text="Suspender bloquea en el servidor el acceso de todos sus miembros a los datos de la empresa; ven el motivo al entrar."
      />
      <div className="relative mb-4 w-[20rem]">
        <Search size={16} className="pointer-events-none absolute left-3 top-3 text-muted" />
        <Input
          aria-label="Buscar empresas"
          placeholder="Buscar por nombre o identificador"
          className="w-[20rem] pl-9"
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
      </div>
      {companies === null ? (
        <PlatformLoading />
      ) : (
        <Card className="overflow-x-auto">
          <table className="w-full text-left text-sm">
            <thead className="text-xs text-muted">
              <tr>
                {HEADS.map((h, i) => (
                  <th key={i} className="px-4 py-3 font-medium">
                    {h}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {companies.length === 0 && (
                <tr>
                  <td colSpan={7} className="px-4 py-6 text-center text-muted">
                    Sin empresas
                  </td>
                </tr>
              )}
              {companies.map((c) => (
                <tr key={c.id} className="border-t border-border" data-testid="company-row">
                  <td className="px-4 py-3">
                    <div className="font-medium text-text">{c.trade_name}</div>
                    <div className="text-xs text-muted">
                      {c.owner_email ?? '—'} · desde {formatDate(c.created_at, 'd MMM yyyy')}
                    </div>
                  </td>
                  <td className="px-4 py-3">
                    {c.members}
                    {c.max_members !== null && ` / ${c.max_members}`}
                  </td>
                  <td className="px-4 py-3">{formatFileSize(Number(c.storage_bytes))}</td>
                  <td className="px-4 py-3">{c.last_activity ? timeAgo(c.last_activity) : '—'}</td>
                  <td className="px-4 py-3">
                    <Select
                      aria-label={`Plan de ${c.trade_name}`}
                      className="w-40"
                      value={c.plan_id}
                      onChange={(e) => void changePlan(c, e.target.value)}
                    >
                      {plans.map((p) => (
                        <option key={p.id} value={p.id}>
                          {p.name}
                        </option>
                      ))}
                    </Select>
                  </td>
                  <td className="px-4 py-3">
                    {c.status === 'active' ? (
                      <span className="rounded-full bg-primary-soft px-2 py-0.5 text-xs text-emerald">Activa</span>
                    ) : (
                      <span
                        className="rounded-full bg-danger-soft px-2 py-0.5 text-xs text-danger"
                        title={c.suspended_reason ?? undefined}
                      >
                        Suspendida
                      </span>
                    )}
                  </td>
                  <td className="px-4 py-3 text-right">
                    {c.status === 'active' ? (
                      <Button size="sm" variant="ghost-danger" onClick={() => setSuspending(c)}>
                        Suspender
                      </Button>
                    ) : (
                      <Button size="sm" variant="ghost" onClick={() => void reactivate(c)}>
                        Reactivar
                      </Button>
                    )}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </Card>
      )}
      <SuspendDialog
        company={suspending}
        onClose={() => setSuspending(null)}
        onDone={() => {
          setSuspending(null);
          toast('Empresa suspendida', 'success');
          void reload();
        }}
      />
    </div>
  );
}
