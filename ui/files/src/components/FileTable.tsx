// The folders and files of the space shown, with their row menus.
import { Lock, MoreHorizontal } from 'lucide-react';
import { Button, IconButton } from '@ui/foundation/src/kit';
import { formatDate } from '@ui/foundation/src/format';
import { formatFileSize } from '../sizes';
import type { FileFolder, StoredFile, SpaceKind } from '../types';
import { FileIcon, FolderIcon } from './FileIcon';

export interface RowActions {
  openFolder: (f: FileFolder) => void;
  preview: (f: StoredFile) => void;
  download: (f: StoredFile) => void;
  share: (f: StoredFile) => void;
  renameFile: (f: StoredFile) => void;
  move: (f: StoredFile) => void;
  trashFile: (f: StoredFile) => void;
  renameFolder: (f: FileFolder) => void;
  trashFolder: (f: FileFolder) => void;
  restore: (f: StoredFile) => void;
  deleteForGood: (f: StoredFile) => void;
}

export interface FileTableProps {
  space: SpaceKind;
  folders: FileFolder[];
  files: StoredFile[];
  userId: string;
  managesFiles: boolean;
  ownerName: (id: string | null) => string | null;
  openMenu: string | null;
  setOpenMenu: (id: string | null) => void;
  actions: RowActions;
}

function Menu({
  label,
  id,
  open,
  setOpen,
  items,
}: {
  label: string;
  id: string;
  open: boolean;
  setOpen: (id: string | null) => void;
  items: [string, () => void][];
}) {
  return (
    <div className="relative inline-block">
      <IconButton label={label} onClick={() => setOpen(open ? null : id)} aria-expanded={open}>
        <MoreHorizontal size={16} />
      </IconButton>
      {open && (
        <div
          role="menu"
          aria-label={label}
          onMouseLeave={() => setOpen(null)}
          className="absolute right-0 z-20 mt-1 min-w-48 rounded-lg border border-border bg-surface py-1 shadow-card"
        >
          {items.map(([text, run]) => (
            <button
              key={text}
              type="button"
              role="menuitem"
              className="block w-full px-3 py-1.5 text-left text-sm hover:bg-surface-2"
              onClick={() => {
                setOpen(null);
                run();
              }}
            >
              {text}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

const day = (iso: string | null) => (iso ? formatDate(iso, 'd MMM yyyy') : '');

export function FileTable({
  space,
  folders,
  files,
  userId,
  managesFiles,
  ownerName,
  openMenu,
  setOpenMenu,
  actions,
}: FileTableProps) {
  const inTrash = space === 'trash';
  return (
    // Fixed layout: a long name is cut in its cell instead of widening the table past its pane.
    <table className="w-full table-fixed border-collapse text-sm">
      <thead className="sticky top-0 bg-surface text-left text-xs text-muted">
        <tr>
          <th className="px-6 py-2 font-semibold">Nombre</th>
          <th className="w-44 px-3 py-2 font-semibold">Propietario</th>
          <th className="w-32 px-3 py-2 font-semibold">{inTrash ? 'Eliminado' : 'Fecha'}</th>
          <th className="w-24 px-3 py-2 font-semibold">Tamaño</th>
          <th className="w-16 px-3 py-2" aria-label="Acciones" />
        </tr>
      </thead>
      <tbody>
        {folders.map((f) => {
          const mine = managesFiles || f.owner_id === userId;
          return (
            <tr key={f.id} className="border-t border-border hover:bg-surface-2" data-testid="folder-row">
              <td className="px-6 py-2">
                <button
                  type="button"
                  className="flex max-w-full items-center gap-2 font-medium text-text"
                  title={f.name}
                  onClick={() => actions.openFolder(f)}
                >
                  <FolderIcon />
                  <span className="truncate">{f.name}</span>
                </button>
              </td>
              <td className="px-3 py-2 text-muted">{ownerName(f.owner_id) ?? ''}</td>
              <td className="px-3 py-2 text-muted">{day(f.created_at)}</td>
              <td className="px-3 py-2 text-muted">—</td>
              <td className="px-3 py-2 text-right">
                {mine && (
                  <Menu
                    label="Acciones de carpeta"
                    id={`d:${f.id}`}
                    open={openMenu === `d:${f.id}`}
                    setOpen={setOpenMenu}
                    items={[
                      ['Renombrar', () => actions.renameFolder(f)],
                      ['Enviar a la papelera', () => actions.trashFolder(f)],
                    ]}
                  />
                )}
              </td>
            </tr>
          );
        })}
        {files.map((f) => {
          const mine = managesFiles || f.uploaded_by === userId;
          const items: [string, () => void][] = [
            ['Vista previa', () => actions.preview(f)],
            ['Descargar', () => actions.download(f)],
          ];
          if (mine || f.visibility === 'org' || f.visibility === 'unit')
            items.push(['Compartir con personas', () => actions.share(f)]);
          if (mine)
            items.push(
              ['Renombrar', () => actions.renameFile(f)],
              ['Mover', () => actions.move(f)],
              ['Enviar a la papelera', () => actions.trashFile(f)],
            );
          const owner = f.uploaded_by === userId ? 'Tú' : (ownerName(f.uploaded_by) ?? '—');
          return (
            <tr key={f.id} className="border-t border-border hover:bg-surface-2" data-testid="file-row">
              <td className="px-6 py-2">
                <div className="flex min-w-0 items-center gap-2">
                  <FileIcon mime={f.mime_type} />
                  {inTrash ? (
                    <span className="truncate" title={f.name}>
                      {f.name}
                    </span>
                  ) : (
                    <button
                      type="button"
                      className="min-w-0 truncate text-left text-text hover:underline"
                      title={f.name}
                      onClick={() => actions.preview(f)}
                    >
                      {f.name}
                    </button>
                  )}
                  {f.visibility === 'private' && space !== 'private' && (
                    <span className="flex items-center gap-1 text-[11px] text-muted" title="Personal">
                      <Lock size={12} aria-label="Personal" />
                    </span>
                  )}
                </div>
              </td>
              <td className="truncate px-3 py-2 text-muted">{owner}</td>
              <td className="px-3 py-2 text-muted">{day(inTrash ? f.deleted_at : f.created_at)}</td>
              <td className="px-3 py-2 text-muted">{formatFileSize(f.size_bytes)}</td>
              <td className="whitespace-nowrap px-3 py-2 text-right">
                {inTrash ? (
                  <>
                    <Button variant="ghost" size="sm" onClick={() => actions.restore(f)}>
                      Restaurar
                    </Button>
                    <Button variant="ghost-danger" size="sm" onClick={() => actions.deleteForGood(f)}>
                      Eliminar definitivamente
                    </Button>
                  </>
                ) : (
                  <Menu
                    label="Acciones del archivo"
                    id={`f:${f.id}`}
                    open={openMenu === `f:${f.id}`}
                    setOpen={setOpenMenu}
                    items={items}
                  />
                )}
              </td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}
