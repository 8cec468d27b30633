// The upload limit and the byte format of the file browser and the administration screens.
export const MAX_UPLOAD_BYTES = 52_428_800;
export const MAX_UPLOAD_LABEL = '50 MB';
export const DEFAULT_MIME = 'application/octet-stream';

const KB = 1024;
const MB = KB * 1024;
const GB = MB * 1024;

export function formatFileSize(bytes: number): string {
  if (bytes < KB) return `${bytes} B`;
  if (bytes < MB) return `${Math.round(bytes / KB)} KB`;
  if (bytes < GB) return bytes < 10 * MB ? `${(bytes / MB).toFixed(1)} MB` : `${Math.round(bytes / MB)} MB`;
  return `${(bytes / GB).toFixed(2)} GB`;
}
