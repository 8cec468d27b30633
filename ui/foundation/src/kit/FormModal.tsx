// A dialog whose body is one form sending one service call: the busy flag, the error sentence and the
// Cancel/submit footer come from here (on `useFormAction`), so no dialog writes them again.
import { useId, type FormEvent, type ReactNode } from 'react';
import { useFormAction } from '../forms/useFormAction';
import { Button, type ButtonVariant } from './Button';
import { Modal } from './Modal';
import { Alert } from './surfaces';

export interface FormModalProps<T> {
  open: boolean;
  onClose: () => void;
  title: string;
  submitLabel: string;
  cancelLabel?: string;
  submitVariant?: ButtonVariant;
  // False keeps the submit button off (an empty required field, nothing changed).
  canSubmit?: boolean;
  width?: number;
  // Checks the form before anything is sent: a sentence to show, or null to go on.
  validate?: () => string | null;
  // The service call. It throws the backend's refusal (`unwrap`), which is shown translated.
  onSubmit: () => PromiseLike<T>;
  // Runs once the call succeeded; the dialog does not close by itself, so the caller decides.
  onDone?: (result: T) => void | Promise<void>;
  // Extra buttons at the footer's start (a "Eliminar" beside "Guardar").
  footerStart?: ReactNode;
  children?: ReactNode;
}

export function FormModal<T>({
  open,
  onClose,
  title,
  submitLabel,
  cancelLabel = 'Cancelar',
  submitVariant = 'primary',
  canSubmit = true,
  width,
  validate,
  onSubmit,
  onDone,
  footerStart,
  children,
}: FormModalProps<T>) {
  const formId = useId();
  const { error, setError, busy, run } = useFormAction();

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (busy) return;
    const refusal = validate?.() ?? null;
    if (refusal) {
      setError(refusal);
      return;
    }
    // Wrapped, so that whatever the call gives is handed over as it is.
    const sent = await run(async () => ({ result: await onSubmit() }));
    if (sent) await onDone?.(sent.data.result);
  }

  const close = () => {
    if (busy) return;
    setError(null);
    onClose();
  };

  return (
    <Modal
      open={open}
      onClose={close}
      title={title}
      width={width}
      footer={
        <>
          {footerStart && <div className="mr-auto flex gap-2">{footerStart}</div>}
          <Button variant="secondary" onClick={close} disabled={busy}>
            {cancelLabel}
          </Button>
          <Button type="submit" form={formId} variant={submitVariant} loading={busy} disabled={!canSubmit}>
            {submitLabel}
          </Button>
        </>
      }
    >
      <form id={formId} onSubmit={submit} className="flex flex-col gap-4" noValidate={false}>
        {error && <Alert tone="danger">{error}</Alert>}
        {children}
      </form>
    </Modal>
  );
}
