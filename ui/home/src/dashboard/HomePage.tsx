// The first screen of a company: the greeting and the widgets the member chose.
import { useMemo, useState, type ComponentType } from 'react';
import { Settings } from 'lucide-react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { LogoMark } from '@ui/foundation/src/brand';
import { Button, Card, EmptyState } from '@ui/foundation/src/kit';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { saveDashboard } from '../services/dashboard';
import { chosenWidgets, widgetColumns, type WidgetKey } from './catalogue';
import { CustomizeHomeDialog } from './CustomizeHomeDialog';
import { MyTeamsWidget } from './widgets/MyTeamsWidget';
import { PendingMessagesWidget } from './widgets/PendingMessagesWidget';
import { QuickActionsWidget } from './widgets/QuickActionsWidget';
import { RecentActivityWidget } from './widgets/RecentActivityWidget';
import { TodayAgendaWidget } from './widgets/TodayAgendaWidget';
import { UpcomingMeetingsWidget } from './widgets/UpcomingMeetingsWidget';

const WIDGETS: Record<WidgetKey, ComponentType> = {
  meetings: UpcomingMeetingsWidget,
  activity: RecentActivityWidget,
  teams: MyTeamsWidget,
  quick_actions: QuickActionsWidget,
  calendar: TodayAgendaWidget,
  messages: PendingMessagesWidget,
};

export function greeting(fullName: string | null | undefined): string {
  const first = fullName?.trim().split(' ')[0];
  return first ? `¡Hola, ${first}! 👋` : '¡Hola! 👋';
}

export function HomePage() {
  const client = useBackend();
  const { org, membership, profile, refresh } = useOrg();
  const chosen = useMemo(() => chosenWidgets(membership.dashboard), [membership]);
  const [customising, setCustomising] = useState(false);
  const { left, right } = widgetColumns(chosen);

  async function save(widgets: WidgetKey[]) {
    await saveDashboard(client, membership.id, widgets);
    await refresh();
  }

  const column = (keys: WidgetKey[]) => (
    <div className="flex min-w-0 flex-col gap-6" data-testid="home-column">
      {keys.map((key) => {
        const Widget = WIDGETS[key];
        return <Widget key={key} />;
      })}
    </div>
  );

  return (
    <div className="mx-auto flex max-w-[1400px] flex-col gap-6 p-8" data-testid="home-page">
      <div className="flex items-center justify-between">
        <h1 className="m-0 text-[30px] font-bold text-text">Inicio</h1>
        <Button size="sm" variant="ghost" icon={<Settings size={16} />} onClick={() => setCustomising(true)}>
          Personalizar
        </Button>
      </div>
      <Card className="relative overflow-hidden">
        <div className="relative z-10 flex items-center gap-6 p-8">
          <LogoMark size={96} />
          <div>
            <h2 className="m-0 text-[32px] font-bold text-text">{greeting(profile?.full_name)}</h2>
            <p className="m-0 mt-1 text-muted">Bienvenido a tu espacio de trabajo en {org.trade_name}.</p>
          </div>
        </div>
        <svg
          aria-hidden
          className="absolute inset-y-0 right-0 h-full w-[46%]"
          viewBox="0 0 460 200"
          preserveAspectRatio="none"
        >
          <path d="M0 200 C120 120 220 180 460 60 L460 200 Z" fill="var(--accent)" opacity="0.18" />
          <path d="M80 200 C200 140 300 190 460 110 L460 200 Z" fill="var(--primary)" opacity="0.55" />
          <path d="M180 200 C280 160 360 200 460 150 L460 200 Z" fill="var(--accent)" opacity="0.5" />
        </svg>
      </Card>
      {chosen.length === 0 ? (
        <Card>
          <EmptyState
            title="Tu panel está vacío"
            action={
              <Button size="sm" onClick={() => setCustomising(true)}>
                Elegir secciones
              </Button>
            }
          />
        </Card>
      ) : (
        <div className="grid grid-cols-1 gap-6 min-[80rem]:grid-cols-[1.45fr_1fr]">
          {column(left)}
          {column(right)}
        </div>
      )}
      <CustomizeHomeDialog open={customising} onClose={() => setCustomising(false)} current={chosen} onSave={save} />
    </div>
  );
}
