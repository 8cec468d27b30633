// The settings section: the rules the server applies to the company's new invitations.
import { useState, type FormEvent } from 'react';
import { Alert, Button, Card, Field, Input, TextArea } from '@ui/foundation/src/kit';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { useFeedback } from '@ui/foundation/src/feedback';
import { useFormAction } from '@ui/foundation/src/forms/useFormAction';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { AdminHeader } from '../parts/AdminHeader';
import { updateOrgSettings } from '../services/company';
import { DEFAULT_INVITE_EXPIRY_DAYS, parseDomains } from './company';

export function CompanySettingsPage() {
  const client = useBackend();
  const { org, refresh } = useOrg();
  const { toast } = useFeedback();
  const [domains, setDomains] = useState(() => (org.settings?.invite_domains ?? []).join(', '));
  const [days, setDays] = useState(() => String(org.settings?.invite_expiry_days ?? DEFAULT_INVITE_EXPIRY_DAYS));
  const { error, busy, run } = useFormAction();

  async function save(event: FormEvent) {
    event.preventDefault();
    if (busy) return;
    const settings = { invite_domains: parseDomains(domains), invite_expiry_days: Number(days) };
    const done = await run(() => updateOrgSettings(client, org.id, settings));
    if (!done) return;
    await refresh();
    toast('Configuración guardada', 'success');
  }

  return (
    <>
      <AdminHeader title="Configuración" text="Reglas que el servidor aplica a toda la empresa." />
      <Card className="p-6">
        <form onSubmit={save} noValidate className="flex flex-col gap-4">
          <Field
            label="Dominios de correo permitidos para invitar"
            hint="Separados por comas, por ejemplo: andeslogistica.cl, andes.com. Vacío = cualquier dominio."
          >
            <TextArea
              rows={2}
              placeholder="andeslogistica.cl"
              value={domains}
              onChange={(e) => setDomains(e.target.value)}
            />
          </Field>
          <Field
            label="Vigencia de las invitaciones (días)"
            hint="Entre 1 y 60. Se aplica a las invitaciones nuevas."
            className="w-64"
          >
            <Input type="number" min={1} max={60} value={days} onChange={(e) => setDays(e.target.value)} />
          </Field>
          {error && <Alert>{error}</Alert>}
          <div className="flex justify-end">
            <Button type="submit" disabled={busy}>
              {busy ? 'Guardando…' : 'Guardar configuración'}
            </Button>
          </div>
        </form>
      </Card>
    </>
  );
}
