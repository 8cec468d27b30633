// The call's quality panel: the measured figures and the diagnostic to copy.
import { Copy } from 'lucide-react';
import { useFeedback } from '@ui/foundation/src/feedback';
import { RTT_WARN_MS, diagnosticText } from './stats';
import { StatsTable } from './StatsTable';
import { useCallStats } from './useCallStats';

// What this device sends and receives right now; sampled only while the panel is shown.
export function QualityPanel(_props: Record<string, never>) {
  const report = useCallStats(true);
  const { toast } = useFeedback();
  if (!report) return <p className="p-4 text-sm text-chrome-text/70">Midiendo…</p>;

  const copy = () => {
    Promise.resolve(navigator.clipboard?.writeText(diagnosticText(report, navigator.userAgent))).then(
      () => toast('Diagnóstico copiado'),
      () => toast('No se pudo copiar el diagnóstico.', 'danger'),
    );
  };

  return (
    <div className="space-y-4 p-4 text-sm text-chrome-text">
      <p>
        Latencia con el servidor (ida y vuelta){' '}
        {report.rtt === undefined ? (
          <b data-rtt="">—</b>
        ) : (
          <b data-rtt="" className={report.rtt > RTT_WARN_MS ? 'text-warning' : 'text-white'}>
            {report.rtt} ms
          </b>
        )}
      </p>
      <section>
        <h3 className="mb-1.5 text-xs font-semibold uppercase tracking-wide text-chrome-text/70">Envías</h3>
        <StatsTable rows={report.send} />
      </section>
      <section>
        <h3 className="mb-1.5 text-xs font-semibold uppercase tracking-wide text-chrome-text/70">Recibes</h3>
        <StatsTable rows={report.recv} received />
      </section>
      <p className="text-xs text-chrome-text/60">
        La calidad se ajusta sola: cada persona recibe la resolución que cabe en su pantalla y que su conexión soporta,
        sin afectar a los demás.
      </p>
      <button
        type="button"
        onClick={copy}
        className="inline-flex items-center gap-1.5 text-xs font-semibold text-white underline-offset-2 hover:underline"
      >
        <Copy size={14} aria-hidden="true" />
        Copiar diagnóstico
      </button>
    </div>
  );
}
