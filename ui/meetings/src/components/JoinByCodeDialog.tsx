import { useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { Alert, Button, Input, Modal } from '@ui/foundation/src/kit';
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
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const join = async () => {
    const code = joinCodeOf(text);
    if (!code) {
      setError(CODE_LENGTH_MESSAGE);
      return;
    }
    setError(null);
    setBusy(true);
    try {
      const id = await joinMeetingByCode(client, code);
      const company = await meetingCompany(client, id);
      if (company && company !== org.id) await switchOrg(company);
      close();
      navigate(`/reuniones/${id}/sala`);
    } catch (e) {
      setError(friendlyError(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal
      open={open}
      onClose={close}
      title="Unirse con código"
      width={440}
      footer={
        <>
          <Button variant="secondary" onClick={close}>
            Cancelar
          </Button>
          <Button loading={busy} onClick={() => void join()}>
            Unirme
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-3">
        {error && <Alert>{error}</Alert>}
        <Input
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') void join();
          }}
          placeholder="Código o enlace kavix://reunion?codigo=…"
          aria-label="Código o enlace"
        />
        <p className="text-[13px] text-muted">Sólo puedes unirte a reuniones de empresas a las que perteneces.</p>
      </div>
    </Modal>
  );
}
