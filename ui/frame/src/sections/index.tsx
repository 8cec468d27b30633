// What the subsystems above the frame give it: their screens by route, the providers of the company
// frame and the pieces of the layout that belong to them. The frame never imports a subsystem; the
// application's entry (`ui/app/`) fills this table and hands it to `Root`. A piece no subsystem has
// given yet stays the placeholder below.
import { createContext, useContext, type ComponentType, type ReactNode } from 'react';
import { Placeholder } from './Placeholder';
export { SectionLoading } from './SectionLoading';

export interface SectionRoute {
  // A route path as the router takes it ("/chat/*" for a section with its own inner routes).
  path: string;
  element: ReactNode;
}

export interface Sections {
  // The screens inside a company; the frame adds the platform console and the fallback to the start.
  companyRoutes: readonly SectionRoute[];
  // What a signed-in user without a company sees at every path.
  NoCompanyPage: ComponentType;
  // The platform console: inside the company frame, or on its own for an administrator without one.
  PlatformConsole: ComponentType<{ standalone?: boolean }>;
  // Around the company frame (notifications, people).
  CompanyProviders: ComponentType<{ children: ReactNode }>;
  // Pieces of the company layout.
  NotificationBell: ComponentType;
  PersonDialogHost: ComponentType;
  // The search over the company's people, conversations and messages, opened from the title bar.
  SearchPalette: ComponentType<{ open: boolean; onClose: () => void }>;
  useEventReminders: () => void;
  useUnreadCount: () => number;
  // The live presence of a user as the people directory knows it, when it lists them, and the
  // names of the presences it shows (without them the user menu names only the chosen ones).
  useLivePresence: (userId: string | undefined) => string | null;
  presenceLabels: Readonly<Record<string, string>>;
  // The guest invitations of a meeting, for its administrators, where another subsystem shows the
  // meeting (the calendar's event details).
  MeetingGuestPanel: ComponentType<{ meetingId: string; title: string }>;
}

export const PLACEHOLDER_ROUTES: readonly SectionRoute[] = [
  { path: '/', element: <Placeholder title="Actividad" /> },
  { path: '/perfil', element: <Placeholder title="Mi perfil" /> },
  { path: '/empresas/nueva', element: <Placeholder title="Registrar una empresa" /> },
  { path: '/chat/*', element: <Placeholder title="Chat" /> },
  { path: '/equipos/*', element: <Placeholder title="Equipos" /> },
  { path: '/organizacion', element: <Placeholder title="Organización" /> },
  { path: '/calendario', element: <Placeholder title="Calendario" /> },
  { path: '/reuniones/*', element: <Placeholder title="Reuniones" /> },
  { path: '/archivos', element: <Placeholder title="Archivos" /> },
  { path: '/admin/*', element: <Placeholder title="Administración" /> },
];

// The placeholder routes with `routes` put in place of those of the same path (new paths are added).
export function withRoutes(...routes: readonly SectionRoute[][]): SectionRoute[] {
  const given = routes.flat();
  const paths = new Set(given.map((r) => r.path));
  return [...PLACEHOLDER_ROUTES.filter((r) => !paths.has(r.path)), ...given];
}

const Pass = ({ children }: { children: ReactNode }) => <>{children}</>;
const Nothing = () => null;

export const PLACEHOLDER_SECTIONS: Sections = {
  companyRoutes: PLACEHOLDER_ROUTES,
  NoCompanyPage: () => <Placeholder title="Sin empresa" />,
  PlatformConsole: () => <Placeholder title="Superadmin KAVIX" />,
  CompanyProviders: Pass,
  NotificationBell: Nothing,
  PersonDialogHost: Nothing,
  SearchPalette: Nothing,
  useEventReminders: () => {},
  useUnreadCount: () => 0,
  useLivePresence: () => null,
  presenceLabels: {},
  MeetingGuestPanel: Nothing,
};

const SectionsContext = createContext<Sections>(PLACEHOLDER_SECTIONS);

export function SectionsProvider({ sections, children }: { sections: Sections; children: ReactNode }) {
  return <SectionsContext.Provider value={sections}>{children}</SectionsContext.Provider>;
}

export function useSections(): Sections {
  return useContext(SectionsContext);
}
