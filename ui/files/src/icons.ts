// The icon of a file row, decided on its type.
export type FileIconKind = 'file' | 'image' | 'media' | 'sheet' | 'text';

export function fileIconKind(mime: string | null | undefined): FileIconKind {
  if (!mime) return 'file';
  if (mime.startsWith('image/')) return 'image';
  if (mime.startsWith('video/') || mime.startsWith('audio/')) return 'media';
  if (/sheet|excel|csv/.test(mime)) return 'sheet';
  if (/pdf|word|text|document/.test(mime)) return 'text';
  return 'file';
}

export const TEXT_PREVIEW_LIMIT = 300_000;

export function isTextLike(mime: string | null | undefined): boolean {
  const m = mime ?? '';
  return m.startsWith('text/') || /json|csv|xml/.test(m);
}
