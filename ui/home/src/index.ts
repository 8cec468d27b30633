// What the application's entry takes of home: the dashboard's route and the header's search palette.
export { homeRoutes, SearchPaletteSlot } from './routes';
export { DASHBOARD_WIDGETS, chosenWidgets, widgetColumns, type WidgetKey } from './dashboard/catalogue';
export { foldText } from './search/results';
