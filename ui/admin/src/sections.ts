// The administration sections in their order, each with the keys that show it (none: always shown).
import type { ComponentType } from 'react';
import { Building2, FileClock, Gauge, KeyRound, LifeBuoy, MonitorSmartphone, Settings, Users } from 'lucide-react';

export type AdminSectionWord =
  'resumen' | 'empresa' | 'usuarios' | 'roles' | 'configuracion' | 'auditoria' | 'sesiones' | 'soporte';

export interface AdminSection {
  word: AdminSectionWord;
  label: string;
  icon: ComponentType<{ size?: number; className?: string }>;
  keys: readonly string[];
}

export const ADMIN_SECTIONS: readonly AdminSection[] = [
  {
    word: 'resumen',
    label: 'Resumen',
    icon: Gauge,
    keys: ['org.manage', 'members.manage', 'roles.manage', 'audit.view', 'sessions.manage'],
  },
  { word: 'empresa', label: 'Datos de la empresa', icon: Building2, keys: ['org.manage'] },
  { word: 'usuarios', label: 'Usuarios e invitaciones', icon: Users, keys: ['members.manage'] },
  { word: 'roles', label: 'Roles y permisos', icon: KeyRound, keys: ['roles.manage'] },
  { word: 'configuracion', label: 'Configuración', icon: Settings, keys: ['org.manage'] },
  { word: 'auditoria', label: 'Auditoría', icon: FileClock, keys: ['audit.view'] },
  { word: 'sesiones', label: 'Sesiones', icon: MonitorSmartphone, keys: ['sessions.manage'] },
  { word: 'soporte', label: 'Soporte', icon: LifeBuoy, keys: [] },
];

export function visibleSections(can: (key: string) => boolean): AdminSection[] {
  return ADMIN_SECTIONS.filter((s) => s.keys.length === 0 || s.keys.some((k) => can(k)));
}
