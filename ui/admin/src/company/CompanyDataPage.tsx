// The company's data section: the logo card and the form of the company's data.
import { useState, type FormEvent } from 'react';
import { Building2, Upload } from 'lucide-react';
import { Alert, Button, Card, Field, Input, Select } from '@ui/foundation/src/kit';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { useSignedUrl } from '@ui/foundation/src/backend/signedUrl';
import { useFeedback } from '@ui/foundation/src/feedback';
import { useFormAction } from '@ui/foundation/src/forms/useFormAction';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { AdminHeader } from '../parts/AdminHeader';
import { updateCompanyData } from '../services/company';
import { companyData, companyForm, companyRefusal, LOGO_TYPES, timeZoneOptions, type CompanyForm } from './company';
import { useLogoUpload } from './useLogoUpload';

const FIELDS: { key: keyof CompanyForm; label: string; max?: number; type?: string; wide?: boolean }[] = [
  { key: 'trade_name', label: 'Nombre comercial', max: 120 },
  { key: 'legal_name', label: 'Razón social', max: 200 },
  { key: 'tax_id', label: 'Identificador tributario (RUT, NIT, RFC…)', max: 40 },
  { key: 'country', label: 'País', max: 60 },
  { key: 'contact_email', label: 'Correo de contacto', type: 'email' },
  { key: 'contact_phone', label: 'Teléfono de contacto', max: 40 },
  { key: 'address', label: 'Dirección', max: 240, wide: true },
];

export function CompanyDataPage() {
  const client = useBackend();
  const { org, refresh } = useOrg();
  const { toast } = useFeedback();
  const [form, setForm] = useState<CompanyForm>(() => companyForm(org));
  const { error, setError, busy, run } = useFormAction();
  const logo = useSignedUrl('org-logos', org.logo_path);
  const { upload, busy: uploading } = useLogoUpload();

  async function save(event: FormEvent) {
    event.preventDefault();
    if (busy) return;
    const refusal = companyRefusal(form);
    if (refusal) {
      setError(refusal);
      return;
    }
    const done = await run(() => updateCompanyData(client, org.id, companyData(form)));
    if (!done) return;
    await refresh();
    toast('Datos de la empresa guardados', 'success');
  }

  return (
    <>
      <AdminHeader title="Datos de la empresa" text="Información visible para los miembros de tu empresa." />
      <Card className="mb-6 flex items-center gap-4 p-5">
        <div className="flex h-20 w-20 shrink-0 items-center justify-center overflow-hidden rounded-[10px] bg-surface-2">
          {logo ? (
            <img src={logo} alt="Logo de la empresa" className="h-full w-full object-contain" />
          ) : (
            <Building2 size={28} className="text-muted" aria-hidden />
          )}
        </div>
        <div className="min-w-0 flex-1">
          <p className="m-0 text-sm font-semibold">Logo</p>
          <p className="m-0 text-xs text-muted">PNG, JPG, WEBP o SVG · máx. 5 MB</p>
        </div>
        <label className="inline-flex h-10 cursor-pointer items-center gap-2 rounded-[10px] border border-border bg-surface px-4 text-sm font-semibold hover:bg-surface-2">
          <Upload size={16} aria-hidden />
          Cambiar logo
          <input
            type="file"
            className="sr-only"
            accept={LOGO_TYPES.join(',')}
            disabled={uploading}
            onChange={(e) => {
              const file = e.target.files?.[0];
              e.target.value = '';
              if (file) void upload(file);
            }}
          />
        </label>
      </Card>
      <Card className="p-6">
        <form onSubmit={save} noValidate className="grid grid-cols-2 gap-4">
          {FIELDS.map(({ key, label, max, type, wide }) => (
            <Field key={key} label={label} className={wide ? 'col-span-2' : undefined}>
              <Input
                type={type ?? 'text'}
                maxLength={max}
                value={form[key]}
                onChange={(e) => setForm({ ...form, [key]: e.target.value })}
              />
            </Field>
          ))}
          <Field label="Zona horaria de la empresa">
            <Select value={form.timezone} onChange={(e) => setForm({ ...form, timezone: e.target.value })}>
              {timeZoneOptions(org.timezone).map((zone) => (
                <option key={zone} value={zone}>
                  {zone}
                </option>
              ))}
            </Select>
          </Field>
          <Field label="Identificador (no editable)">
            <Input value={org.slug} disabled />
          </Field>
          {error && <Alert className="col-span-2">{error}</Alert>}
          <div className="col-span-2 flex justify-end">
            <Button type="submit" disabled={busy}>
              {busy ? 'Guardando…' : 'Guardar cambios'}
            </Button>
          </div>
        </form>
      </Card>
    </>
  );
}
