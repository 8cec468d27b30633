// The dashboard's widgets, which of them a member chose (stored in `memberships.dashboard`) and the
// column each goes in.
export const DASHBOARD_WIDGETS = [
  { key: 'meetings', label: 'Próximas reuniones', column: 'left' },
  { key: 'activity', label: 'Actividad reciente', column: 'right' },
  { key: 'teams', label: 'Tus equipos', column: 'left' },
  { key: 'quick_actions', label: 'Accesos rápidos', column: 'right' },
  { key: 'calendar', label: 'Agenda de hoy', column: 'left' },
  { key: 'messages', label: 'Mensajes pendientes', column: 'right' },
] as const;

export type WidgetKey = (typeof DASHBOARD_WIDGETS)[number]['key'];

const KEYS: readonly string[] = DASHBOARD_WIDGETS.map((w) => w.key);
const isKey = (value: unknown): value is WidgetKey => typeof value === 'string' && KEYS.includes(value);

// The chosen keys: every widget when the member never chose (no `dashboard` or no `widgets`), else
// the stored list without keys outside the catalogue (and without repeats).
export function chosenWidgets(dashboard: unknown): WidgetKey[] {
  const widgets = (dashboard as { widgets?: unknown } | null | undefined)?.widgets;
  if (!Array.isArray(widgets)) return DASHBOARD_WIDGETS.map((w) => w.key);
  return [...new Set(widgets.filter(isKey))];
}

// The widgets of each column in catalogue order, whatever the order of the chosen list.
export function widgetColumns(chosen: readonly WidgetKey[]): { left: WidgetKey[]; right: WidgetKey[] } {
  const on = new Set(chosen);
  const pick = (column: 'left' | 'right') =>
    DASHBOARD_WIDGETS.filter((w) => w.column === column && on.has(w.key)).map((w) => w.key);
  return { left: pick('left'), right: pick('right') };
}

// The working list of the customise dialog after a checkbox changes: a checked key goes at the end.
export function toggleWidget(list: readonly WidgetKey[], key: WidgetKey, checked: boolean): WidgetKey[] {
  const without = list.filter((k) => k !== key);
  return checked ? [...without, key] : without;
}
