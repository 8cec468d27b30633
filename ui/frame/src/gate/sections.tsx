// The screens and providers of the other sections, as the frame mounts them. Each entry is replaced
// here by the section's own component when that section joins the build.
import { Placeholder } from './Placeholder';

export const HomePage = () => <Placeholder title="Actividad" />;
export const ChatPage = () => <Placeholder title="Chat" />;
export const TeamsPage = () => <Placeholder title="Equipos" />;
export const OrganizationPage = () => <Placeholder title="Organización" />;
export const CalendarPage = () => <Placeholder title="Calendario" />;
export const MeetingsPage = () => <Placeholder title="Reuniones" />;
export const FilesPage = () => <Placeholder title="Archivos" />;
export const AdminPage = () => <Placeholder title="Administración" />;
export const PlatformAdminPage = (_props: { standalone?: boolean }) => <Placeholder title="Superadmin KAVIX" />;

// Always-mounted helpers of the gate and the frame.
export const LinkHandler = (_props: { onRecovery: () => void }) => null;
export const UpdateNotice = () => null;
export const SearchPalette = (_props: { open: boolean; onClose: () => void }) => null;
export const PersonDialogHost = () => null;
export const useEventReminders = () => {};
export const useUnreadCount = (): number => 0;
