// The calendar's route in the company frame.
import type { SectionRoute } from '@ui/frame/src/sections';
import { CalendarPage } from './CalendarPage';

// The calendar screen inside a company frame.
export const calendarRoutes: SectionRoute[] = [{ path: '/calendario', element: <CalendarPage /> }];
