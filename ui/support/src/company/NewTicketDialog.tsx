// The dialog that opens a new support request; on success it opens the request's thread.
import { useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { useFeedback } from '@ui/foundation/src/feedback';
import { Field, FormModal, Input, Select, TextArea } from '@ui/foundation/src/kit';
import { createTicket } from '../services/tickets';
import { MAX_BODY } from '../components/ReplyBox';
import { TICKET_PRIORITIES, TICKET_PRIORITY_LABELS, type TicketPriority } from '../types';

export const MAX_SUBJECT = 200;

// The form's own checks, before anything is sent: a sentence to show, or null.
export function checkNewTicket(subject: string, body: string): string | null {
  if (subject.trim().length < 3) return 'Escribe un asunto (mínimo 3 caracteres).';
  if (!body.trim()) return 'Describe tu solicitud.';
  return null;
}

export function NewTicketDialog({ open, onClose, orgId }: { open: boolean; onClose: () => void; orgId: string }) {
  const client = useBackend();
  const navigate = useNavigate();
  const { toast } = useFeedback();
  const [subject, setSubject] = useState('');
  const [body, setBody] = useState('');
  const [priority, setPriority] = useState<TicketPriority>('normal');

  return (
    <FormModal
      open={open}
      onClose={onClose}
      title="Nueva solicitud de soporte"
      submitLabel="Enviar"
      width={560}
      validate={() => checkNewTicket(subject, body)}
      onSubmit={() => createTicket(client, orgId, { subject, body, priority })}
      onDone={(id) => {
        toast('Solicitud enviada al equipo de KAVIX', 'success');
        onClose();
        setSubject('');
        setBody('');
        setPriority('normal');
        navigate(`/admin/soporte/${id}`);
      }}
    >
      <Field label="Asunto" htmlFor="support-subject">
        <Input
          id="support-subject"
          autoFocus
          maxLength={MAX_SUBJECT}
          value={subject}
          onChange={(e) => setSubject(e.target.value)}
        />
      </Field>
      <Field label="Prioridad" htmlFor="support-priority">
        <Select id="support-priority" value={priority} onChange={(e) => setPriority(e.target.value as TicketPriority)}>
          {TICKET_PRIORITIES.map((p) => (
            <option key={p} value={p}>
              {TICKET_PRIORITY_LABELS[p]}
            </option>
          ))}
        </Select>
      </Field>
      <Field label="Describe tu solicitud" htmlFor="support-body">
        <TextArea
          id="support-body"
          rows={6}
          maxLength={MAX_BODY}
          placeholder="¿Qué intentabas hacer? ¿Qué ocurrió?"
          value={body}
          onChange={(e) => setBody(e.target.value)}
        />
      </Field>
    </FormModal>
  );
}
