// The meetings' route in the company frame.
import type { SectionRoute } from '@ui/frame/src/sections';
import { MeetingsPage } from './MeetingsPage';

// The meetings pages inside a company frame.
export const meetingsRoutes: SectionRoute[] = [{ path: '/reuniones/*', element: <MeetingsPage /> }];
