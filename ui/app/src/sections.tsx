// The subsystems as the frame mounts them. A subsystem that joins the build adds its routes to
// `companyRoutes` and puts its providers and layout pieces in place of the placeholders.
import { PLACEHOLDER_SECTIONS, withRoutes, type Sections } from '@ui/frame/src/sections';
import { calendarRoutes, useEventReminders } from '@ui/calendar/src';
import { chatRoutes, useUnreadCount } from '@ui/chat/src';
import { filesRoutes } from '@ui/files/src/routes';
import { meetingRoomRoutes } from '@ui/meeting-room/src';
import { meetingsRoutes } from '@ui/meetings/src/routes';
import { supportRoutes } from '@ui/support/src/routes';
import { NoCompanyPage } from '@ui/onboarding/src/NoCompanyPage';
import { onboardingRoutes } from '@ui/onboarding/src/routes';
import { CompanyProviders, NotificationBell, PRESENCE_LABELS, useLivePresence } from '@ui/people/src';
import { PlatformConsole } from '@ui/platform/src';

export const sections: Sections = {
  ...PLACEHOLDER_SECTIONS,
  companyRoutes: withRoutes(
    onboardingRoutes,
    filesRoutes,
    calendarRoutes,
    supportRoutes,
    chatRoutes,
    meetingsRoutes,
    meetingRoomRoutes,
  ),
  NoCompanyPage,
  PlatformConsole,
  CompanyProviders,
  NotificationBell,
  useUnreadCount,
  useLivePresence,
  useEventReminders,
  presenceLabels: PRESENCE_LABELS,
};
