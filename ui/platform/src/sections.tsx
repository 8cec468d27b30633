// The console's sections, in the order of its side panel, with the screens each one shows.
import { lazy, type ComponentType, type LazyExoticComponent } from 'react';
import {
  Building2,
  FileClock,
  Gauge,
  Inbox,
  Layers,
  LifeBuoy,
  SlidersHorizontal,
  UserCog,
  Users,
  type LucideIcon,
} from 'lucide-react';
import { SupportSection } from './support';

export interface PlatformSection {
  word: string;
  label: string;
  icon: LucideIcon;
  Component: ComponentType | LazyExoticComponent<ComponentType>;
}

export const PLATFORM_SECTIONS: readonly PlatformSection[] = [
  { word: 'resumen', label: 'Resumen', icon: Gauge, Component: lazy(() => import('./summary/PlatformSummaryPage')) },
  {
    word: 'empresas',
    label: 'Empresas',
    icon: Building2,
    Component: lazy(() => import('./companies/PlatformCompaniesPage')),
  },
  { word: 'planes', label: 'Planes', icon: Layers, Component: lazy(() => import('./companies/PlatformPlansPage')) },
  { word: 'usuarios', label: 'Usuarios', icon: Users, Component: lazy(() => import('./users/PlatformUsersPage')) },
  { word: 'soporte', label: 'Soporte', icon: LifeBuoy, Component: SupportSection },
  {
    word: 'solicitudes',
    label: 'Solicitudes de acceso',
    icon: Inbox,
    Component: lazy(() => import('./requests/AccessRequestsPage')),
  },
  {
    word: 'consumo',
    label: 'Consumo y límites',
    icon: SlidersHorizontal,
    Component: lazy(() => import('./limits/UsageLimitsPage')),
  },
  {
    word: 'superadmins',
    label: 'Superadministradores',
    icon: UserCog,
    Component: lazy(() => import('./users/PlatformAdminsPage')),
  },
  {
    word: 'auditoria',
    label: 'Auditoría de plataforma',
    icon: FileClock,
    Component: lazy(() => import('./requests/PlatformAuditPage')),
  },
];
