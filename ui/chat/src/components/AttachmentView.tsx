// A file attached to a message: its preview or its download link.
import { Download, FileText } from 'lucide-react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { getSignedUrl, useSignedUrl } from '@ui/foundation/src/backend/signedUrl';
import { useFeedback } from '@ui/foundation/src/feedback';
import { formatBytes } from '@ui/foundation/src/format';
import { openExternalUrl } from '@ui/foundation/src/platform';
import type { MessageAttachment } from '../types';

export const DOWNLOAD_URL_SECONDS = 300;

// An image preview or a file card; a click downloads the file under its own name.
export function AttachmentView({ file }: { file: MessageAttachment }) {
  const client = useBackend();
  const { toast } = useFeedback();
  const isImage = (file.mime ?? '').startsWith('image/');
  const preview = useSignedUrl('org-files', isImage ? file.path : null);

  const download = async () => {
    const url = await getSignedUrl(client, 'org-files', file.path, DOWNLOAD_URL_SECONDS);
    if (!url) {
      toast('No tienes acceso a este archivo.', 'danger');
      return;
    }
    await openExternalUrl(`${url}&download=${encodeURIComponent(file.name)}`).catch(() => {
      toast('No tienes acceso a este archivo.', 'danger');
    });
  };

  if (isImage) {
    return (
      <button
        type="button"
        title={file.name}
        aria-label={`Descargar ${file.name}`}
        onClick={() => {
          void download();
        }}
        className="mt-1 block overflow-hidden rounded-lg border border-border"
      >
        {preview ? (
          <img src={preview} alt={file.name} className="max-h-[288px] max-w-[420px] object-cover" />
        ) : (
          <div className="h-[160px] w-[256px] bg-surface-2" />
        )}
      </button>
    );
  }
  return (
    <button
      type="button"
      aria-label={`Descargar ${file.name}`}
      onClick={() => {
        void download();
      }}
      className="mt-1 flex w-[320px] items-center gap-3 rounded-lg border border-border bg-surface px-3 py-2 text-left hover:bg-surface-2"
    >
      <FileText size={22} className="shrink-0 text-primary" aria-hidden />
      <span className="min-w-0 flex-1">
        <span className="block truncate text-sm font-medium">{file.name}</span>
        <span className="block text-[12px] text-muted">{formatBytes(file.size)}</span>
      </span>
      <Download size={16} className="text-muted" aria-hidden />
    </button>
  );
}
