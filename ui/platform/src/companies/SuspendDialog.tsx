// Asks the reason of a suspension, which the company's members will see.
import { useState } from 'react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { Field, FormModal, TextArea } from '@ui/foundation/src/kit';
import { setCompanyStatus } from '../services/companies';
import type { PlatformCompany } from '../types';

export function SuspendDialog({
  company,
  onClose,
  onDone,
}: {
  company: PlatformCompany | null;
  onClose: () => void;
  onDone: () => void;
}) {
  const client = useBackend();
  const [reason, setReason] = useState('');
  const close = () => {
    setReason('');
    onClose();
  };
  return (
    <FormModal
      open={company !== null}
      onClose={close}
      width={480}
      title={`Suspender «${company?.trade_name ?? ''}»`}
      submitLabel="Suspender"
      submitVariant="danger"
      canSubmit={reason.trim().length > 0}
      onSubmit={() => setCompanyStatus(client, company!.id, 'suspended', reason)}
      onDone={() => {
        setReason('');
        onDone();
      }}
    >
      <p className="m-0 text-sm text-muted">
        Sus {company?.members ?? 0} miembro(s) perderán el acceso a mensajes, archivos, calendario y reuniones hasta que
        la reactives. No se borra ningún dato.
      </p>
      <Field label="Motivo (lo verán los miembros)">
        <TextArea rows={3} maxLength={500} value={reason} onChange={(e) => setReason(e.target.value)} />
      </Field>
    </FormModal>
  );
}
