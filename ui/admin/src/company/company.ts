// The company record's editing rules: the offered time zones, the logo's checks and object name,
// the data form's checks and the invitation settings' domain list.
import type { Organization } from '@ui/frame/src/session/types';

export interface OrgSettings {
  invite_domains: string[];
  invite_expiry_days: number;
}

export const DEFAULT_INVITE_EXPIRY_DAYS = 14;

export const COMPANY_TIME_ZONES: readonly string[] = [
  'America/Santiago',
  'America/Argentina/Buenos_Aires',
  'America/Lima',
  'America/Bogota',
  'America/Mexico_City',
  'America/Caracas',
  'America/Montevideo',
  'America/Asuncion',
  'America/La_Paz',
  'America/Guayaquil',
  'America/New_York',
  'Europe/Madrid',
  'UTC',
];

// The company's own zone first, then the list, each zone once.
export function timeZoneOptions(current: string | null | undefined): string[] {
  return [...new Set([...(current ? [current] : []), ...COMPANY_TIME_ZONES])];
}

export const LOGO_TYPES: readonly string[] = ['image/png', 'image/jpeg', 'image/webp', 'image/svg+xml'];
export const LOGO_MAX_BYTES = 5 * 1024 * 1024;

// The refusal of a chosen logo file, or null when it may be uploaded.
export function logoRefusal(file: Pick<File, 'type' | 'size'>): string | null {
  if (!LOGO_TYPES.includes(file.type)) return 'Usa una imagen PNG, JPG, WEBP o SVG.';
  if (file.size > LOGO_MAX_BYTES) return 'El logo no puede superar 5 MB.';
  return null;
}

// `<company>/logo-<uuid>.<ext>`: the text after the file name's last point, lower-cased; "png" when
// the name has no point or nothing after it.
export function logoObjectName(orgId: string, fileName: string, uuid: string = crypto.randomUUID()): string {
  const dot = fileName.lastIndexOf('.');
  const ext = dot >= 0 ? fileName.slice(dot + 1).toLowerCase() : '';
  return `${orgId}/logo-${uuid}.${ext || 'png'}`;
}

export interface CompanyData {
  legal_name: string;
  trade_name: string;
  tax_id: string | null;
  contact_email: string | null;
  contact_phone: string | null;
  address: string | null;
  country: string | null;
  timezone: string;
}

export type CompanyForm = Record<keyof CompanyData, string>;

export function companyForm(org: Organization): CompanyForm {
  return {
    legal_name: org.legal_name ?? '',
    trade_name: org.trade_name ?? '',
    tax_id: org.tax_id ?? '',
    contact_email: org.contact_email ?? '',
    contact_phone: org.contact_phone ?? '',
    address: org.address ?? '',
    country: org.country ?? '',
    timezone: org.timezone ?? 'America/Santiago',
  };
}

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

// The form's refusal, or null.
export function companyRefusal(form: CompanyForm): string | null {
  if (form.trade_name.trim().length < 2 || form.legal_name.trim().length < 2)
    return 'Nombre comercial y razón social son obligatorios.';
  if (form.contact_email !== '' && !EMAIL.test(form.contact_email)) return 'Correo de contacto no válido.';
  return null;
}

const orNull = (text: string) => text.trim() || null;

export function companyData(form: CompanyForm): CompanyData {
  return {
    legal_name: form.legal_name.trim(),
    trade_name: form.trade_name.trim(),
    tax_id: orNull(form.tax_id),
    contact_email: orNull(form.contact_email),
    contact_phone: orNull(form.contact_phone),
    address: orNull(form.address),
    country: orNull(form.country),
    timezone: form.timezone,
  };
}

// Split at every run of commas and white space; one leading "@" dropped; empty pieces dropped.
export function parseDomains(text: string): string[] {
  return text
    .split(/[\s,]+/)
    .map((piece) => piece.trim().replace(/^@/, ''))
    .filter((piece) => piece !== '');
}
