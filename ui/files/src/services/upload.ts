// The one way a file reaches the company's storage: check it here, reserve it at the backend (which
// checks the quota and the per-file limit and chooses the path), send the bytes to that path in
// `org-files`, and confirm. Every failure after the reservation undoes it, so nothing stays
// reserved; every failure is thrown as an UploadError.
import { unwrap, type Backend } from '@ui/foundation/src/backend/service';
import { DEFAULT_MIME, MAX_UPLOAD_BYTES, MAX_UPLOAD_LABEL } from '../sizes';
import { purgeFile } from './files';

export const BUCKET = 'org-files';

// `cancelled`: the user stopped the upload; nothing of it is kept.
export type UploadErrorCode = 'size' | 'quota' | 'other' | 'cancelled';

export class UploadError extends Error {
  readonly code: UploadErrorCode;
  constructor(message: string, code: UploadErrorCode) {
    super(message);
    this.name = 'UploadError';
    this.code = code;
  }
}

export type UploadTarget =
  { conversation: string } | { visibility: 'private' | 'org' | 'unit'; folder?: string | null; unit?: string | null };

export interface UploadResult {
  file_id: string;
  name: string;
  size: number;
  mime: string;
  path: string;
}

export interface UploadReservation {
  file_id: string;
  path: string;
}

// Sends the bytes of one file to a signed upload link; reports progress and honours the signal.
export type ByteSender = (
  link: string,
  file: Blob,
  options: {
    token: string | null;
    contentType: string;
    onProgress?: (sent: number, total: number) => void;
    signal?: AbortSignal;
  },
) => Promise<void>;

export interface UploadOptions {
  onProgress?: (sent: number, total: number) => void;
  signal?: AbortSignal;
  send?: ByteSender;
}

const PREFIX = /^\s*(STORAGE_QUOTA|STORAGE_FILE):\s*/;

// The kind of a reservation refusal from its marker, and its text without the leading marker.
export function reservationError(error: unknown): UploadError {
  const text =
    error && typeof error === 'object' && 'message' in error
      ? String((error as { message: unknown }).message)
      : String(error);
  const code = text.includes('STORAGE_QUOTA') ? 'quota' : text.includes('STORAGE_FILE') ? 'size' : 'other';
  return new UploadError(text.replace(PREFIX, ''), code);
}

class Aborted extends Error {}

// The bytes go as the request body of a PUT to the signed upload link, with the session's token:
// an XMLHttpRequest, because it reports how much of the body was sent.
export const xhrSend: ByteSender = (link, file, { token, contentType, onProgress, signal }) =>
  new Promise<void>((resolve, reject) => {
    if (signal?.aborted) {
      reject(new Aborted());
      return;
    }
    const xhr = new XMLHttpRequest();
    xhr.open('PUT', link);
    if (token) xhr.setRequestHeader('Authorization', `Bearer ${token}`);
    xhr.setRequestHeader('Content-Type', contentType);
    xhr.setRequestHeader('x-upsert', 'false');
    xhr.setRequestHeader('Cache-Control', 'max-age=3600');
    xhr.upload.onprogress = (e) => {
      if (e.lengthComputable) onProgress?.(e.loaded, e.total);
    };
    const onAbort = () => xhr.abort();
    signal?.addEventListener('abort', onAbort, { once: true });
    const done = (fn: () => void) => {
      signal?.removeEventListener('abort', onAbort);
      fn();
    };
    xhr.onload = () =>
      done(() =>
        xhr.status >= 200 && xhr.status < 300
          ? resolve()
          : reject(new Error(`HTTP ${xhr.status}: ${xhr.responseText}`)),
      );
    xhr.onerror = () => done(() => reject(new Error('Failed to fetch')));
    xhr.onabort = () => done(() => reject(new Aborted()));
    xhr.send(file);
  });

async function settle(call: PromiseLike<unknown>): Promise<void> {
  try {
    await call;
  } catch {
    /* the first failure is the one reported */
  }
}

function reservationParams(orgId: string, file: File, target: UploadTarget) {
  const common = { p_org: orgId, p_name: file.name, p_size: file.size, p_mime: file.type || DEFAULT_MIME };
  if ('conversation' in target) {
    return {
      ...common,
      p_visibility: 'conversation',
      p_folder: null,
      p_unit: null,
      p_conversation: target.conversation,
    };
  }
  return {
    ...common,
    p_visibility: target.visibility,
    p_folder: target.folder ?? null,
    p_unit: target.unit ?? null,
    p_conversation: null,
  };
}

export async function uploadOrgFile(
  client: Backend,
  orgId: string,
  file: File,
  target: UploadTarget,
  options: UploadOptions = {},
): Promise<UploadResult> {
  const { onProgress, signal, send = xhrSend } = options;
  if (file.size > MAX_UPLOAD_BYTES) {
    throw new UploadError(`«${file.name}» supera el máximo de ${MAX_UPLOAD_LABEL} por archivo.`, 'size');
  }
  if (file.size === 0) throw new UploadError(`«${file.name}» está vacío.`, 'other');
  if (signal?.aborted) throw new UploadError(`Subida de «${file.name}» cancelada.`, 'cancelled');

  const contentType = file.type || DEFAULT_MIME;
  let reservation: UploadReservation;
  try {
    const data = await unwrap(client.rpc('reserve_file_upload', reservationParams(orgId, file, target)));
    reservation = data as UploadReservation;
  } catch (error) {
    throw reservationError(error);
  }
  const purge = () => settle(purgeFile(client, reservation.file_id));

  try {
    const link = await client.storage.from(BUCKET).createSignedUploadUrl(reservation.path);
    if (link.error || !link.data) throw link.error ?? new Error('sin enlace');
    const token = (await client.auth.getSession()).data.session?.access_token ?? null;
    await send(link.data.signedUrl, file, { token, contentType, onProgress, signal });
  } catch (error) {
    await purge();
    if (error instanceof Aborted || signal?.aborted) {
      throw new UploadError(`Subida de «${file.name}» cancelada.`, 'cancelled');
    }
    throw new UploadError(`No se pudo subir «${file.name}». Inténtalo de nuevo.`, 'other');
  }

  const undo = async () => {
    await settle(client.storage.from(BUCKET).remove([reservation.path]));
    await purge();
  };
  if (signal?.aborted) {
    await undo();
    throw new UploadError(`Subida de «${file.name}» cancelada.`, 'cancelled');
  }
  let confirmError: unknown = null;
  try {
    const { error } = await client.rpc('confirm_file_upload', { p_file: reservation.file_id });
    confirmError = error;
  } catch (error) {
    confirmError = error;
  }
  if (confirmError) {
    await undo();
    const message =
      typeof confirmError === 'object' && confirmError && 'message' in confirmError
        ? String((confirmError as { message: unknown }).message)
        : String(confirmError);
    throw new UploadError(message, 'other');
  }
  return { file_id: reservation.file_id, name: file.name, size: file.size, mime: file.type, path: reservation.path };
}
