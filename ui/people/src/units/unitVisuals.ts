// The colour, icon and kind name of departments, areas and teams.
import {
  Briefcase,
  Code,
  Headphones,
  Megaphone,
  Palette,
  Scale,
  ShoppingCart,
  Truck,
  Users,
  Wallet,
  Wrench,
  type LucideIcon,
} from 'lucide-react';

// In the order the unit editor offers them.
export const UNIT_COLORS = {
  teal: '#0D8077',
  turquoise: '#0FB5A0',
  emerald: '#10B981',
  lime: '#65C11B',
  sky: '#0284C7',
  indigo: '#4F46E5',
  violet: '#7C3AED',
  fuchsia: '#C026D3',
  rose: '#E11D48',
  orange: '#EA580C',
  slate: '#475569',
} as const;
export type UnitColor = keyof typeof UNIT_COLORS;

export const UNIT_ICONS = {
  users: Users,
  code: Code,
  megaphone: Megaphone,
  briefcase: Briefcase,
  wallet: Wallet,
  headphones: Headphones,
  palette: Palette,
  cart: ShoppingCart,
  truck: Truck,
  wrench: Wrench,
  scale: Scale,
} as const satisfies Record<string, LucideIcon>;
export type UnitIcon = keyof typeof UNIT_ICONS;

export const UNIT_KIND_LABELS = { department: 'Departamento', area: 'Área', team: 'Equipo' } as const;
export type UnitKind = keyof typeof UNIT_KIND_LABELS;

const has = <T extends object>(table: T, key: unknown): key is keyof T =>
  typeof key === 'string' && Object.prototype.hasOwnProperty.call(table, key);

// A key outside the tables, or none, shows in teal with the group of people.
export function unitVisual(unit: { color?: string | null; icon?: string | null }): { color: string; icon: LucideIcon } {
  return {
    color: has(UNIT_COLORS, unit.color) ? UNIT_COLORS[unit.color] : UNIT_COLORS.teal,
    icon: has(UNIT_ICONS, unit.icon) ? UNIT_ICONS[unit.icon] : UNIT_ICONS.users,
  };
}
