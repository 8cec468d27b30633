// Starting a meeting now, scheduling one, uploading a file.
import { useState, type ReactNode } from 'react';
import { useNavigate } from 'react-router-dom';
import { CalendarPlus, LayoutGrid, Upload, Video } from 'lucide-react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { useFeedback } from '@ui/foundation/src/feedback';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { createInstantMeeting } from '@ui/meetings/src';
import { WidgetCard } from './parts';

export function QuickActionsWidget() {
  const client = useBackend();
  const { org, can } = useOrg();
  const { toast } = useFeedback();
  const navigate = useNavigate();
  const [busy, setBusy] = useState(false);

  async function startNow() {
    setBusy(true);
    try {
      const id = await createInstantMeeting(client, org.id);
      navigate(`/reuniones/${id}/sala`);
    } catch (error) {
      toast(friendlyError(error), 'danger');
    } finally {
      setBusy(false);
    }
  }

  const tiles: { label: string; icon: ReactNode; run: () => void }[] = [];
  if (can('meetings.create')) {
    tiles.push({ label: 'Iniciar reunión', icon: <Video size={28} />, run: () => void startNow() });
    tiles.push({
      label: 'Programar reunión',
      icon: <CalendarPlus size={28} />,
      run: () => navigate('/calendario?nuevo=reunion'),
    });
  }
  tiles.push({ label: 'Cargar archivo', icon: <Upload size={28} />, run: () => navigate('/archivos?subir=1') });

  return (
    <WidgetCard testId="widget-quick_actions" title="Accesos rápidos" icon={<LayoutGrid size={18} />}>
      <div className="grid grid-cols-3 gap-3">
        {tiles.map((t) => (
          <button
            key={t.label}
            type="button"
            disabled={busy}
            onClick={t.run}
            className="flex h-[104px] flex-col items-center justify-center gap-2 rounded-xl border border-border text-sm font-medium text-text hover:bg-border/30 disabled:opacity-50"
          >
            <span className="text-primary">{t.icon}</span>
            {t.label}
          </button>
        ))}
      </div>
    </WidgetCard>
  );
}
