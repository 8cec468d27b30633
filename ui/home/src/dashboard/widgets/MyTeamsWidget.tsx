// The user's departments, areas and teams (the first five), and for managers a tile to create one.
import { useNavigate } from 'react-router-dom';
import { Plus, Users } from 'lucide-react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { unitVisual } from '@ui/people/src';
import { loadMyUnits } from '../../services/dashboard';
import { QuietText, WidgetCard } from './parts';
import { useWidgetData } from './useWidgetData';

const TILE =
  'flex h-[118px] min-w-[150px] flex-1 flex-col items-center justify-center gap-2 rounded-xl border border-border p-3 text-center hover:bg-border/30';

export function MyTeamsWidget() {
  const client = useBackend();
  const { org, session, can } = useOrg();
  const navigate = useNavigate();
  const userId = session?.user.id ?? '';
  // The session's token also names the load: a refreshed session reads again.
  const token = session?.access_token;
  const { data, loading } = useWidgetData(
    () => loadMyUnits(client, org.id, userId),
    [],
    [client, org.id, userId, token],
  );
  const units = data.slice(0, 5);
  const manage = can('structure.manage');
  return (
    <WidgetCard
      testId="widget-teams"
      title="Tus equipos"
      icon={<Users size={18} />}
      link={{ to: '/equipos', label: 'Ver todos' }}
    >
      {loading ? (
        <div className="flex flex-wrap gap-3" aria-hidden data-testid="skeleton">
          {[0, 1, 2].map((i) => (
            <div key={i} className="h-[118px] min-w-[150px] flex-1 animate-pulse rounded-xl bg-border/60" />
          ))}
        </div>
      ) : units.length === 0 && !manage ? (
        <QuietText>Aún no perteneces a ningún equipo.</QuietText>
      ) : (
        <div className="flex flex-wrap gap-3">
          {units.map((u) => {
            const { color, icon: Icon } = unitVisual(u);
            return (
              <button key={u.id} type="button" className={TILE} onClick={() => navigate(`/equipos/${u.id}`)}>
                <span
                  className="flex h-12 w-12 items-center justify-center rounded-xl text-white"
                  style={{ background: color }}
                >
                  <Icon size={22} />
                </span>
                <span className="w-full truncate text-sm font-medium text-text">{u.name}</span>
              </button>
            );
          })}
          {manage && (
            <button type="button" className={TILE} onClick={() => navigate('/equipos?nuevo=1')}>
              <span className="flex h-12 w-12 items-center justify-center rounded-xl bg-primary-soft text-primary">
                <Plus size={22} />
              </span>
              <span className="text-sm font-medium text-text">Crear equipo</span>
            </button>
          )}
        </div>
      )}
    </WidgetCard>
  );
}
