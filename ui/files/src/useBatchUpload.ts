// A batch of uploads, one file after another, with the progress of the file on its way and a way to
// cancel what is left (the file being sent is undone, the rest is not tried).
import { useCallback, useRef, useState } from 'react';
import type { Backend } from '@ui/foundation/src/backend/service';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { MAX_UPLOAD_BYTES, MAX_UPLOAD_LABEL } from './sizes';
import { UploadError, uploadOrgFile, type ByteSender, type UploadTarget } from './services/upload';

export interface BatchProgress {
  done: number;
  total: number;
  name: string;
  sent: number;
  size: number;
}

export interface BatchOutcome {
  uploaded: number;
  cancelled: boolean;
}

type Toast = (text: string, tone?: 'danger' | 'info' | 'success') => void;

export function useBatchUpload(client: Backend, orgId: string, toast: Toast, send?: ByteSender) {
  const [progress, setProgress] = useState<BatchProgress | null>(null);
  const running = useRef(false);
  const controller = useRef<AbortController | null>(null);

  const cancel = useCallback(() => {
    controller.current?.abort();
  }, []);

  // Answers null when the batch did not start (another one runs, or nothing to send).
  const run = useCallback(
    async (picked: File[], target: UploadTarget): Promise<BatchOutcome | null> => {
      if (running.current) return null;
      const kept = picked.filter((f) => f.size >= 1 && f.size <= MAX_UPLOAD_BYTES);
      const left = picked.length - kept.length;
      if (left > 0) toast(`${left} archivo(s) omitido(s): vacíos o de más de ${MAX_UPLOAD_LABEL}.`, 'danger');
      if (kept.length === 0) return null;
      running.current = true;
      const abort = new AbortController();
      controller.current = abort;
      let uploaded = 0;
      let cancelled = false;
      try {
        for (const [i, file] of kept.entries()) {
          if (abort.signal.aborted) {
            cancelled = true;
            break;
          }
          setProgress({ done: i, total: kept.length, name: file.name, sent: 0, size: file.size });
          try {
            await uploadOrgFile(client, orgId, file, target, {
              signal: abort.signal,
              send,
              onProgress: (sent, size) => setProgress({ done: i, total: kept.length, name: file.name, sent, size }),
            });
            uploaded += 1;
          } catch (error) {
            if (error instanceof UploadError && error.code === 'cancelled') {
              cancelled = true;
              break;
            }
            // Texts of the backend or the network that are not the pipeline's own go through the translator.
            toast(
              error instanceof UploadError && error.code !== 'other'
                ? error.message
                : friendlyError(error instanceof UploadError ? error.message : error),
              'danger',
            );
            if (error instanceof UploadError && error.code === 'quota') break;
          }
        }
      } finally {
        running.current = false;
        controller.current = null;
        setProgress(null);
      }
      if (cancelled) toast('Subida cancelada. No se guardó el archivo en curso.', 'info');
      if (uploaded > 0) toast(`${uploaded} archivo(s) subido(s)`, 'success');
      return { uploaded, cancelled };
    },
    [client, orgId, toast, send],
  );

  return { progress, run, cancel, busy: progress !== null };
}
