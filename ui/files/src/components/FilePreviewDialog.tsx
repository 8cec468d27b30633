// The preview of a file: its text, image, video or audio, or the lines for types without a preview.
import { useEffect, useState } from 'react';
import { Download } from 'lucide-react';
import { Alert, Button, Modal, Spinner } from '@ui/foundation/src/kit';
import { isTextLike, TEXT_PREVIEW_LIMIT } from '../icons';
import type { StoredFile } from '../types';

export interface PreviewProps {
  file: StoredFile | null;
  onClose: () => void;
  makeLink: (file: StoredFile) => Promise<string>;
  onDownload: (file: StoredFile) => void;
  fetchText?: (url: string) => Promise<string>;
}

const readText = async (url: string) => (await fetch(url)).text();

export function FilePreviewDialog({ file, onClose, makeLink, onDownload, fetchText = readText }: PreviewProps) {
  const [link, setLink] = useState<string | null>(null);
  const [text, setText] = useState<string | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    setLink(null);
    setText(null);
    setMessage(null);
    setFailure(null);
    if (!file) return;
    let live = true;
    void makeLink(file).then(
      async (url) => {
        if (!live) return;
        if (isTextLike(file.mime_type)) {
          if (file.size_bytes > TEXT_PREVIEW_LIMIT) {
            setMessage('El archivo es demasiado grande para la vista previa.');
            return;
          }
          const body = await fetchText(url);
          if (live) setText(body);
        } else {
          setLink(url);
        }
      },
      (e: unknown) => {
        if (live) setFailure(e instanceof Error ? e.message : String(e));
      },
    );
    return () => {
      live = false;
    };
  }, [file, makeLink, fetchText]);

  const mime = file?.mime_type ?? '';
  let body;
  if (failure) body = <Alert>{failure}</Alert>;
  else if (message) body = <p className="m-0 text-sm text-muted">{message}</p>;
  else if (text !== null)
    body = (
      <pre className="m-0 whitespace-pre-wrap break-words text-xs" data-selectable>
        {text}
      </pre>
    );
  else if (link && mime.startsWith('image/'))
    body = <img src={link} alt={file?.name} className="mx-auto max-h-full max-w-full object-contain" />;
  else if (link && mime.startsWith('video/'))
    body = <video src={link} controls className="mx-auto max-h-full max-w-full" />;
  else if (link && mime.startsWith('audio/')) body = <audio src={link} controls className="w-full" />;
  else if (link)
    body = (
      <div className="py-8 text-center text-sm text-muted">
        <p className="m-0">No hay vista previa para este tipo de archivo.</p>
        <p className="m-0 mt-1">Descárgalo para abrirlo con la aplicación correspondiente.</p>
      </div>
    );
  else
    body = (
      <div className="flex justify-center py-10">
        <Spinner />
      </div>
    );

  return (
    <Modal
      open={!!file}
      onClose={onClose}
      title={file?.name ?? ''}
      width={880}
      footer={
        file && (
          <Button icon={<Download size={16} />} onClick={() => onDownload(file)}>
            Descargar
          </Button>
        )
      }
    >
      <div className="min-h-48 overflow-auto" style={{ maxHeight: '65vh' }} data-testid="file-preview">
        {body}
      </div>
    </Modal>
  );
}
