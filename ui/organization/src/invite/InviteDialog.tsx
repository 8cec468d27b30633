// Inviting someone to the current company by e-mail; the link is shown once, after the server made it.
import { useEffect, useState } from 'react';
import { Check, Copy } from 'lucide-react';
import { Alert, Button, Field, FormModal, Input, Modal, Select } from '@ui/foundation/src/kit';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { defaultInviteRole, invitableRoles } from '../rules';
import { createInvitation, INVITE_LINK_PREFIX, type CreatedInvitation } from '../services/invitations';
import type { JobTitle, OrgUnit } from '../types';
import { useRoles } from '../useOrgStructure';

export interface InviteDialogProps {
  open: boolean;
  onClose: () => void;
  units: OrgUnit[];
  titles: JobTitle[];
  onInvited?: () => void;
}

export const COPIED_MS = 2000;

// The lifetime sentence from the invitation the server made, so it is true whatever the setting.
export function lifetimeSentence(expiresAt: string, now: number = Date.now()): string {
  const days = Math.max(1, Math.round((new Date(expiresAt).getTime() - now) / 86_400_000));
  return `Vence en ${days} ${days === 1 ? 'día' : 'días'}.`;
}

export function InviteDialog({ open, onClose, units, titles, onInvited }: InviteDialogProps) {
  const client = useBackend();
  const { org, role } = useOrg();
  const roles = useRoles();
  const offered = invitableRoles(roles, role.rank);
  const [email, setEmail] = useState('');
  const [roleId, setRoleId] = useState('');
  const [jobTitle, setJobTitle] = useState('');
  const [unit, setUnit] = useState('');
  const [created, setCreated] = useState<CreatedInvitation | null>(null);
  const [copied, setCopied] = useState(false);

  // Each opening starts afresh; the roles arriving later only fill the role, keeping what was typed.
  useEffect(() => {
    if (!open) return;
    setCreated(null);
    setCopied(false);
    setEmail('');
    setJobTitle('');
    setUnit('');
  }, [open]);
  const fallbackRole = defaultInviteRole(offered);
  useEffect(() => {
    if (open) setRoleId(fallbackRole);
  }, [open, fallbackRole]);

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  if (created) {
    const link = `${INVITE_LINK_PREFIX}${created.token}`;
    const copy = () => {
      void navigator.clipboard.writeText(link).then(
        () => setCopied(true),
        // Nothing was copied; the field still holds the link to select by hand.
        () => setCopied(false),
      );
    };
    return (
      <Modal
        open={open}
        onClose={onClose}
        title="Invitar a una persona"
        width={520}
        footer={<Button onClick={onClose}>Listo</Button>}
      >
        <div className="flex flex-col gap-4">
          <Alert tone="success">
            Invitación creada para <b>{created.email}</b>. {lifetimeSentence(created.expires_at)}
          </Alert>
          <p className="text-sm text-muted">
            Comparte este enlace con la persona. Al abrirlo con KAVIX Vazedurur instalado (o pegarlo en «Unirme con
            invitación») y entrar con ese mismo correo, se unirá a {org.trade_name}. Por seguridad, el enlace sólo se
            muestra ahora.
          </p>
          <div className="flex gap-2">
            <Input
              readOnly
              aria-label="Enlace de invitación"
              value={link}
              className="font-mono text-[12px]"
              onFocus={(e) => e.currentTarget.select()}
            />
            <Button variant="secondary" icon={copied ? <Check size={15} /> : <Copy size={15} />} onClick={copy}>
              {copied ? 'Copiado' : 'Copiar'}
            </Button>
          </div>
        </div>
      </Modal>
    );
  }

  return (
    <FormModal
      open={open}
      onClose={onClose}
      width={520}
      title="Invitar a una persona"
      submitLabel="Crear invitación"
      canSubmit={email.includes('@') && !!roleId}
      onSubmit={() =>
        createInvitation(client, org.id, { email, roleId, jobTitleId: jobTitle || null, unitId: unit || null })
      }
      onDone={(invitation) => {
        setCreated(invitation);
        onInvited?.();
      }}
    >
      <Field label="Correo" htmlFor="invite-email">
        <Input
          id="invite-email"
          type="email"
          placeholder="ana.perez@empresa.cl"
          value={email}
          onChange={(e) => setEmail(e.target.value)}
        />
      </Field>
      <div className="grid grid-cols-2 gap-3">
        <Field label="Rol" htmlFor="invite-role">
          <Select id="invite-role" value={roleId} onChange={(e) => setRoleId(e.target.value)}>
            {offered.map((r) => (
              <option key={r.id} value={r.id}>
                {r.name}
              </option>
            ))}
          </Select>
        </Field>
        <Field label="Cargo (opcional)" htmlFor="invite-title">
          <Select id="invite-title" value={jobTitle} onChange={(e) => setJobTitle(e.target.value)}>
            <option value="">Sin cargo</option>
            {titles.map((t) => (
              <option key={t.id} value={t.id}>
                {t.name}
              </option>
            ))}
          </Select>
        </Field>
      </div>
      <Field label="Unidad (opcional)" htmlFor="invite-unit">
        <Select id="invite-unit" value={unit} onChange={(e) => setUnit(e.target.value)}>
          <option value="">Sin unidad</option>
          {units
            .filter((u) => !u.is_archived)
            .map((u) => (
              <option key={u.id} value={u.id}>
                {u.name}
              </option>
            ))}
        </Select>
      </Field>
    </FormModal>
  );
}
