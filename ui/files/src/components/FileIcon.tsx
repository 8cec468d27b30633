// The icons of a file by its type and of a folder.
import { File, FileImage, FileSpreadsheet, FileText, FileVideo, Folder } from 'lucide-react';
import { fileIconKind } from '../icons';

const ICONS = { file: File, image: FileImage, media: FileVideo, sheet: FileSpreadsheet, text: FileText };

export function FileIcon({ mime }: { mime: string | null }) {
  const kind = fileIconKind(mime);
  const Icon = ICONS[kind];
  return <Icon size={18} className="shrink-0 text-muted" aria-hidden data-icon={kind} />;
}

export function FolderIcon() {
  return <Folder size={18} className="shrink-0 text-primary" aria-hidden data-icon="folder" />;
}
