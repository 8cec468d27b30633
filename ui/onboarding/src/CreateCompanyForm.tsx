// The form that registers a company: names, identifier, tax id, time zone and contact.
import { useState, type FormEvent } from 'react';
import { Building2 } from 'lucide-react';
import { Alert, Button, Field, Input, Select } from '@ui/foundation/src/kit';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { useFormAction } from '@ui/foundation/src/forms/useFormAction';
import { createCompany } from './services/companies';
import { slugify, SLUG_PATTERN } from './slugify';
import { environmentTimeZone, TIME_ZONES } from './timeZones';

interface Props {
  onCreated: (orgId: string) => void | Promise<void>;
  compact?: boolean;
}

const blankToNull = (text: string) => (text === '' ? null : text);

export function CreateCompanyForm({ onCreated, compact = false }: Props) {
  const client = useBackend();
  const [form, setForm] = useState(() => ({
    legal: '',
    trade: '',
    slug: '',
    tax: '',
    email: '',
    phone: '',
    country: 'Chile',
    tz: environmentTimeZone(),
  }));
  const [slugEdited, setSlugEdited] = useState(false);
  const { error, setError, busy, run } = useFormAction();
  const set = (key: keyof typeof form) => (value: string) => setForm((f) => ({ ...f, [key]: value }));

  function changeTrade(value: string) {
    setForm((f) => ({ ...f, trade: value, slug: slugEdited ? f.slug : slugify(value) }));
  }
  // What the user types stays as typed ("mi-" on the way to "mi-empresa"); the identifier rule applies
  // to the whole value when it is sent.
  function changeSlug(value: string) {
    setSlugEdited(true);
    setForm((f) => ({ ...f, slug: value }));
  }

  async function submit(event: FormEvent) {
    event.preventDefault();
    setError(null);
    const slug = slugify(form.slug);
    setForm((f) => ({ ...f, slug }));
    if (!SLUG_PATTERN.test(slug)) {
      setError('El identificador debe tener entre 3 y 48 caracteres: letras minúsculas, números y guiones.');
      return;
    }
    const created = await run(() =>
      createCompany(client, {
        legalName: form.legal,
        tradeName: form.trade,
        slug,
        taxId: blankToNull(form.tax),
        timezone: form.tz,
        contactEmail: blankToNull(form.email),
        contactPhone: blankToNull(form.phone),
        country: blankToNull(form.country),
      }),
    );
    if (created?.data) await onCreated(created.data);
  }

  const zones = TIME_ZONES.includes(form.tz) ? TIME_ZONES : [form.tz, ...TIME_ZONES];
  return (
    <form onSubmit={submit} className="flex flex-col gap-4">
      {error && <Alert tone="danger">{error}</Alert>}
      <div className="grid grid-cols-1 gap-4 sm:grid-cols-2">
        <Field label="Nombre comercial">
          <Input
            required
            minLength={2}
            autoFocus={!compact}
            value={form.trade}
            onChange={(e) => changeTrade(e.target.value)}
          />
        </Field>
        <Field label="Razón social">
          <Input required minLength={2} value={form.legal} onChange={(e) => set('legal')(e.target.value)} />
        </Field>
        <Field label="Identificación tributaria" hint="RUT, NIF, RFC…">
          <Input value={form.tax} onChange={(e) => set('tax')(e.target.value)} />
        </Field>
        <Field label="Identificador" hint="Único; se usa en enlaces.">
          <Input value={form.slug} aria-required="true" onChange={(e) => changeSlug(e.target.value)} />
        </Field>
        <Field label="Correo de contacto">
          <Input type="email" value={form.email} onChange={(e) => set('email')(e.target.value)} />
        </Field>
        <Field label="Teléfono de contacto">
          <Input value={form.phone} onChange={(e) => set('phone')(e.target.value)} />
        </Field>
        <Field label="País">
          <Input value={form.country} onChange={(e) => set('country')(e.target.value)} />
        </Field>
        <Field label="Zona horaria">
          <Select value={form.tz} onChange={(e) => set('tz')(e.target.value)}>
            {zones.map((zone) => (
              <option key={zone} value={zone}>
                {zone}
              </option>
            ))}
          </Select>
        </Field>
      </div>
      <Button type="submit" size="lg" loading={busy} icon={<Building2 size={18} />} className="w-full">
        Crear empresa
      </Button>
    </form>
  );
}
