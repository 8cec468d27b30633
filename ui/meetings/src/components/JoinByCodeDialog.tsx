// The dialog that joins a meeting by its code or a pasted app link.
import { useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { FormModal, Input } from '@ui/foundation/src/kit';
import { joinMeetingByCode, meetingCompany } from '@ui/frame/src/services/links';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { joinCodeOf } from '../list';

export const CODE_LENGTH_MESSAGE = 'El código tiene 20 caracteres (o pega el enlace completo).';

// Joins a meeting by its code or a pasted app link; the typed text stays while the list is open. A
// meeting of another of the user's companies opens in that company, where the room can read it.
export function JoinByCodeDialog({ open, close }: { open: boolean; close: () => void }) {
  const client = useBackend();
  const { org, switchOrg } = useOrg();
  const navigate = useNavigate();
  const [text, setText] = useState('');

  const join = async () => {
    const id = await joinMeetingByCode(client, joinCodeOf(text) ?? '');
    const company = await meetingCompany(client, id);
    if (company && company !== org.id) await switchOrg(company);
    return id;
  };

  return (
    <FormModal
      open={open}
      onClose={close}
      title="Unirse con código"
      width={440}
      submitLabel="Unirme"
      validate={() => (joinCodeOf(text) ? null : CODE_LENGTH_MESSAGE)}
      onSubmit={join}
      onDone={(id) => {
        close();
        navigate(`/reuniones/${id}/sala`);
      }}
    >
      <Input
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key !== 'Enter') return;
          e.preventDefault();
          e.currentTarget.form?.requestSubmit();
        }}
        placeholder="Código o enlace kavix://reunion?codigo=…"
        aria-label="Código o enlace"
      />
      <p className="text-[13px] text-muted">Sólo puedes unirte a reuniones de empresas a las que perteneces.</p>
    </FormModal>
  );
}
