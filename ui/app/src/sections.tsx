// The subsystems as the frame mounts them. A subsystem that joins the build adds its routes to
// `companyRoutes` and puts its providers and layout pieces in place of the placeholders. Only each
// subsystem's `routes.tsx` (its screens behind `lazy`) and `start.ts` (what the frame mounts at
// start) are imported here, never its index, so that no screen lands in the main bundle.
import { PLACEHOLDER_SECTIONS, withRoutes, type Sections } from '@ui/frame/src/sections';
import { adminRoutes } from '@ui/admin/src/routes';
import { calendarRoutes } from '@ui/calendar/src/routes';
import { useEventReminders } from '@ui/calendar/src/start';
import { chatRoutes } from '@ui/chat/src/routes';
import { useUnreadCount } from '@ui/chat/src/start';
import { filesRoutes } from '@ui/files/src/routes';
import { homeRoutes, SearchPaletteSlot } from '@ui/home/src/routes';
import { meetingRoomRoutes } from '@ui/meeting-room/src/routes';
import { meetingsRoutes } from '@ui/meetings/src/routes';
import { NoCompanyScreen, onboardingRoutes } from '@ui/onboarding/src/routes';
import { CompanyProviders, NotificationBell, PRESENCE_LABELS, useLivePresence } from '@ui/people/src/start';
import { GuestPanel } from '@ui/meetings/src/start';
import { organizationRoutes } from '@ui/organization/src/routes';
import { PersonDialogHost } from '@ui/organization/src/start';
import { SupportPage } from '@ui/support/src/routes';
import { PlatformConsole } from '@ui/platform/src/PlatformConsole';

export const sections: Sections = {
  ...PLACEHOLDER_SECTIONS,
  companyRoutes: withRoutes(
    homeRoutes,
    onboardingRoutes,
    filesRoutes,
    calendarRoutes,
    chatRoutes,
    meetingsRoutes,
    meetingRoomRoutes,
    organizationRoutes,
    adminRoutes({ support: SupportPage }),
  ),
  NoCompanyPage: NoCompanyScreen,
  PlatformConsole,
  CompanyProviders,
  NotificationBell,
  PersonDialogHost,
  SearchPalette: SearchPaletteSlot,
  useUnreadCount,
  useLivePresence,
  useEventReminders,
  presenceLabels: PRESENCE_LABELS,
  MeetingGuestPanel: GuestPanel,
};
