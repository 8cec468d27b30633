// Makes an account with a temporary password, optionally in a company with one of its roles, and
// shows that password once.
import { useEffect, useState } from 'react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { Alert, Button, Field, FormModal, Input, Modal, Select } from '@ui/foundation/src/kit';
import { EMAIL_SHAPE } from '../labels';
import { listCompanies, listCompanyRoles } from '../services/companies';
import { createAccount } from '../services/users';
import type { CompanyRole, CreatedAccount, PlatformCompany } from '../types';

// The role chosen when a company's roles arrive: `worker`, else the last one, else none.
export function defaultRole(roles: readonly CompanyRole[]): string {
  return (roles.find((r) => r.key === 'worker') ?? roles[roles.length - 1])?.id ?? '';
}

function Created({ account, onClose }: { account: CreatedAccount; onClose: () => void }) {
  const [copied, setCopied] = useState(false);
  return (
    <Modal open onClose={onClose} width={500} title="Cuenta creada" footer={<Button onClick={onClose}>Listo</Button>}>
      <div className="flex flex-col gap-4">
        <p className="m-0 text-sm text-text">
          La cuenta <strong>{account.email}</strong> está lista. Comparte esta contraseña temporal por un canal seguro:
          no se volverá a mostrar y la persona deberá cambiarla al entrar.
        </p>
        <div className="flex items-center gap-3 rounded-[10px] bg-surface-2 px-4 py-3">
          <code className="flex-1 select-all font-mono text-lg tracking-widest text-text" data-testid="temp-password">
            {account.temp_password}
          </code>
          <Button
            size="sm"
            variant="secondary"
            onClick={() => void navigator.clipboard.writeText(account.temp_password).then(() => setCopied(true))}
          >
            {copied ? 'Copiada' : 'Copiar'}
          </Button>
        </div>
        {account.member_error && (
          <Alert tone="danger">La cuenta se creó, pero no se pudo añadir a la empresa: {account.member_error}</Alert>
        )}
      </div>
    </Modal>
  );
}

interface DialogProps {
  open: boolean;
  onClose: () => void;
  onCreated: (email: string) => void;
}

// Each opening mounts the form anew, so it starts empty (nothing typed is ever cleared after the fact).
export function CreateAccountDialog(props: DialogProps) {
  return props.open ? <AccountForm {...props} /> : null;
}

function AccountForm({ onClose, onCreated }: DialogProps) {
  const client = useBackend();
  const [name, setName] = useState('');
  const [email, setEmail] = useState('');
  const [org, setOrg] = useState('');
  const [role, setRole] = useState('');
  const [companies, setCompanies] = useState<PlatformCompany[]>([]);
  const [roles, setRoles] = useState<CompanyRole[]>([]);
  const [created, setCreated] = useState<CreatedAccount | null>(null);

  useEffect(() => {
    let live = true;
    listCompanies(client, '').then(
      (all) => live && setCompanies(all.filter((c) => c.status === 'active')),
      // Without the list only "Sin empresa" is offered; the account can still be made.
      () => live && setCompanies([]),
    );
    return () => {
      live = false;
    };
  }, [client]);

  useEffect(() => {
    setRole('');
    setRoles([]);
    if (!org) return;
    let live = true;
    listCompanyRoles(client, org).then(
      (list) => {
        if (!live) return;
        setRoles(list);
        setRole(defaultRole(list));
      },
      // No roles leaves "Crear cuenta" off, which says enough.
      () => {},
    );
    return () => {
      live = false;
    };
  }, [org, client]);

  if (created) {
    return <Created account={created} onClose={onClose} />;
  }
  const ready = name.trim().length >= 2 && EMAIL_SHAPE.test(email.trim()) && (!org || !!role);
  return (
    <FormModal
      open
      onClose={onClose}
      width={500}
      title="Crear usuario"
      submitLabel="Crear cuenta"
      canSubmit={ready}
      onSubmit={() => createAccount(client, { full_name: name, email, ...(org ? { org_id: org, role_id: role } : {}) })}
      onDone={(account) => {
        setCreated(account);
        onCreated(account.email);
      }}
    >
      <Field label="Nombre completo">
        <Input value={name} onChange={(e) => setName(e.target.value)} autoFocus />
      </Field>
      <Field label="Correo electrónico">
        <Input type="email" value={email} onChange={(e) => setEmail(e.target.value)} />
      </Field>
      <Field label="Empresa" hint="Opcional. Sin empresa, la persona podrá crear la suya o unirse con una invitación.">
        <Select value={org} onChange={(e) => setOrg(e.target.value)}>
          <option value="">Sin empresa</option>
          {companies.map((c) => (
            <option key={c.id} value={c.id}>
              {c.trade_name}
            </option>
          ))}
        </Select>
      </Field>
      {org && (
        <Field label="Rol en la empresa">
          <Select value={role} onChange={(e) => setRole(e.target.value)}>
            {roles.map((r) => (
              <option key={r.id} value={r.id}>
                {r.name}
              </option>
            ))}
          </Select>
        </Field>
      )}
    </FormModal>
  );
}
