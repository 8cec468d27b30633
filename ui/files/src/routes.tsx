// The files' route in the company frame.
import type { SectionRoute } from '@ui/frame/src/sections';
import { FilesPage } from './FilesPage';

// The files screen inside a company frame.
export const filesRoutes: SectionRoute[] = [{ path: '/archivos', element: <FilesPage /> }];
