// The sections of the navigation rail, in order, and the permissions that show administration.
import { Activity, CalendarDays, FileText, MessageSquare, Users, Video, type LucideIcon } from 'lucide-react';

export interface NavEntry {
  path: string;
  label: string;
  icon: LucideIcon;
}

// The rail, in order; the digit shortcuts follow this order.
export const NAV_ITEMS: readonly NavEntry[] = [
  { path: '/', label: 'Actividad', icon: Activity },
  { path: '/chat', label: 'Chat', icon: MessageSquare },
  { path: '/equipos', label: 'Equipos', icon: Users },
  { path: '/calendario', label: 'Calendario', icon: CalendarDays },
  { path: '/reuniones', label: 'Reuniones', icon: Video },
  { path: '/archivos', label: 'Archivos', icon: FileText },
];

export const ADMIN_PERMISSIONS = [
  'org.manage',
  'members.manage',
  'roles.manage',
  'structure.manage',
  'audit.view',
  'sessions.manage',
];

// Whether `pathname` lies under `path`; the root only matches itself when `exact`.
export function isUnder(pathname: string, path: string, exact = false): boolean {
  if (exact || path === '/') return pathname === path;
  return pathname === path || pathname.startsWith(`${path}/`);
}

export function badgeText(count: number): string | null {
  if (!count || count <= 0) return null;
  return count > 99 ? '99+' : String(count);
}

// The section of a path: its first segment, which keys the main area.
export function sectionOf(pathname: string): string {
  return pathname.split('/').filter(Boolean)[0] ?? '';
}

export type ShortcutAction = { kind: 'search' } | { kind: 'back' } | { kind: 'forward' } | { kind: 'go'; path: string };

// The layout's shortcut for a key pressed with the platform modifier held, if any.
export function shortcutFor(key: string): ShortcutAction | null {
  if (key === 'k' || key === 'K') return { kind: 'search' };
  if (key === '[') return { kind: 'back' };
  if (key === ']') return { kind: 'forward' };
  if (/^[1-6]$/.test(key)) return { kind: 'go', path: NAV_ITEMS[Number(key) - 1]!.path };
  return null;
}
