// The platform overview: companies, accounts, open support and new requests, the month's usage
// against the budgets and the usage alerts.
import { Alert, Card } from '@ui/foundation/src/kit';
import { formatDate, timeAgo } from '@ui/foundation/src/format';
import { formatFileSize } from '@ui/files/src';
import { USAGE_ALERT_LABELS, usageTone } from '../labels';
import { PlatformHeader, PlatformLoading, PlatformStatCard, UsageBar } from '../widgets';
import { useOverview } from './useOverview';

const minutes = (n: number) => `${Math.round(n).toLocaleString('es')} min`;
const gigabytes = (n: number) => `${n.toFixed(1)} GB`;
const THRESHOLD_COLOURS = { danger: 'text-danger', warning: 'text-warning', primary: '' } as const;

export default function PlatformSummaryPage() {
  const { overview: o, error } = useOverview();
  if (error) return <Alert tone="danger">{error}</Alert>;
  if (!o) return <PlatformLoading />;
  return (
    <div>
      <PlatformHeader
        title="Resumen de la plataforma"
        text="Uso actual frente a los límites gratuitos configurados (LiveKit Cloud Build y Supabase Free)."
      />
      <div className="grid grid-cols-2 gap-4 lg:grid-cols-4">
        <PlatformStatCard
          label="Empresas activas"
          value={o.orgs_active}
          sub={`${o.orgs_suspended} suspendida(s)`}
          to="/superadmin/empresas"
        />
        <PlatformStatCard
          label="Usuarios"
          value={o.users}
          sub={`${o.users_30d} nuevos en 30 días · ${o.members_active} membresías activas`}
          to="/superadmin/usuarios"
        />
        <PlatformStatCard label="Soporte abierto" value={o.tickets_open} to="/superadmin/soporte" />
        <PlatformStatCard label="Solicitudes nuevas" value={o.requests_new} to="/superadmin/solicitudes" />
      </div>
      <h2 className="mb-3 mt-8 text-lg font-semibold text-text">Consumo del mes</h2>
      <div className="grid grid-cols-1 gap-4 md:grid-cols-2">
        {o.video && (
          <>
            <UsageBar
              label={`Video (${o.video.provider === 'livekit_cloud' ? 'LiveKit Cloud' : 'LiveKit propio'}) · minutos`}
              used={Number(o.video.minutes)}
              total={Number(o.video.minutes_budget)}
              format={minutes}
            />
            <UsageBar
              label="Video · transferencia estimada"
              used={Number(o.video.est_gb)}
              total={Number(o.video.gb_budget)}
              format={gigabytes}
            />
          </>
        )}
        <UsageBar
          label="Almacenamiento de archivos"
          used={Number(o.storage.used)}
          total={Number(o.storage.budget)}
          format={formatFileSize}
        />
        <UsageBar
          label="Descargas de archivos (estimación)"
          used={Number(o.storage.egress_month)}
          total={Number(o.storage.egress_budget)}
          format={formatFileSize}
        />
      </div>
      <h2 className="mb-3 mt-8 text-lg font-semibold text-text">Alertas de consumo</h2>
      <Card className="p-4">
        {o.alerts.length === 0 ? (
          <p className="m-0 text-sm text-muted">Sin alertas: todo dentro del presupuesto.</p>
        ) : (
          <ul className="m-0 flex list-none flex-col gap-2 p-0">
            {o.alerts.map((a, i) => (
              <li key={i} className="flex items-baseline gap-3 text-sm" data-testid="usage-alert">
                <span className="min-w-0 flex-1">
                  <span className={`font-semibold ${THRESHOLD_COLOURS[usageTone(a.threshold)]}`}>{a.threshold} %</span>
                  {' · '}
                  {USAGE_ALERT_LABELS[a.kind] ?? a.kind} ({formatDate(a.month, 'MMMM yyyy')})
                </span>
                <span className="text-xs text-muted">{timeAgo(a.created_at).toLowerCase()}</span>
              </li>
            ))}
          </ul>
        )}
      </Card>
    </div>
  );
}
