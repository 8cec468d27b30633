// The company data's rules: zones offered, logo checks and names, the form's checks, the domains.
import { describe, expect, it } from 'vitest';
import {
  COMPANY_TIME_ZONES,
  companyData,
  companyRefusal,
  logoObjectName,
  logoRefusal,
  parseDomains,
  timeZoneOptions,
  type CompanyForm,
} from './company';

it('offers the company zone first and each zone once', () => {
  expect(timeZoneOptions('America/Lima')).toEqual([
    'America/Lima',
    ...COMPANY_TIME_ZONES.filter((z) => z !== 'America/Lima'),
  ]);
  expect(timeZoneOptions('Asia/Tokyo')).toEqual(['Asia/Tokyo', ...COMPANY_TIME_ZONES]);
});

describe('logo', () => {
  it.each([
    ['image/png', 5_242_880, null],
    ['image/png', 5_242_881, 'El logo no puede superar 5 MB.'],
    ['image/svg+xml', 10, null],
    ['image/gif', 10, 'Usa una imagen PNG, JPG, WEBP o SVG.'],
    ['', 10, 'Usa una imagen PNG, JPG, WEBP o SVG.'],
  ])('%s of %i bytes: %s', (type, size, refusal) => {
    expect(logoRefusal({ type, size })).toBe(refusal);
  });

  it.each([
    ['Logo.Final.PNG', 'org/logo-u.png'],
    ['logo.svg', 'org/logo-u.svg'],
    ['milogo', 'org/logo-u.png'],
    ['logo.', 'org/logo-u.png'],
  ])('%s is stored as %s', (file, name) => {
    expect(logoObjectName('org', file, 'u')).toBe(name);
  });
});

describe('company form', () => {
  const form: CompanyForm = {
    legal_name: ' Andes SpA ',
    trade_name: 'Andes',
    tax_id: '',
    contact_email: '',
    contact_phone: ' +56 9 ',
    address: '   ',
    country: 'Chile',
    timezone: 'America/Santiago',
  };

  it.each([
    [{}, null],
    [{ trade_name: ' A ' }, 'Nombre comercial y razón social son obligatorios.'],
    [{ legal_name: '' }, 'Nombre comercial y razón social son obligatorios.'],
    [{ contact_email: 'hola@andes' }, 'Correo de contacto no válido.'],
    [{ contact_email: 'ho la@andes.cl' }, 'Correo de contacto no válido.'],
    [{ contact_email: 'hola@andes.cl' }, null],
  ])('%j: %s', (patch, refusal) => {
    expect(companyRefusal({ ...form, ...patch })).toBe(refusal);
  });

  it('sends trimmed texts and null for empty ones', () => {
    expect(companyData(form)).toEqual({
      legal_name: 'Andes SpA',
      trade_name: 'Andes',
      tax_id: null,
      contact_email: null,
      contact_phone: '+56 9',
      address: null,
      country: 'Chile',
      timezone: 'America/Santiago',
    });
  });
});

it.each([
  ['@andes.cl, pacifico.com  otro.cl,,', ['andes.cl', 'pacifico.com', 'otro.cl']],
  ['', []],
  [' ,\n, ', []],
])('domains %j are %j', (text, domains) => {
  expect(parseDomains(text)).toEqual(domains);
});
