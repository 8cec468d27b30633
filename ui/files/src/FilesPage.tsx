// The files page at /archivos: one space at a time with its folders and breadcrumb, a search over
// what is shown, the company's storage use, batch uploads by picker or drop with their progress,
// and the actions on each row. Its data comes from `useFilesSpace`, the rows' actions from
// `useFileActions`.
import { useEffect, useMemo, useRef, useState, type DragEvent } from 'react';
import { useSearchParams } from 'react-router-dom';
import { ChevronRight, Folder, FolderPlus, Search, Upload } from 'lucide-react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { Button, EmptyState, Input, Spinner, cx } from '@ui/foundation/src/kit';
import { useFeedback } from '@ui/foundation/src/feedback';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { useOrgStructure } from '@ui/organization/src';
import { usePeople } from '@ui/people/src';
import { FilePreviewDialog } from './components/FilePreviewDialog';
import { FileTable } from './components/FileTable';
import { MoveFileDialog } from './components/MoveFileDialog';
import { NameDialog } from './components/NameDialog';
import { ShareFileDialog } from './components/ShareFileDialog';
import { SpacesNav } from './components/SpacesNav';
import { UploadBanner } from './components/UploadBanner';
import { UsagePanel } from './components/UsagePanel';
import { createFolder } from './services/files';
import type { ByteSender } from './services/upload';
import { MAX_UPLOAD_LABEL } from './sizes';
import { parseSpace, spaceCode, spaceTitle, takesUploads, userTeams } from './spaces';
import type { FileFolder, FileSpace, StoredFile } from './types';
import { useBatchUpload } from './useBatchUpload';
import { useFileActions } from './useFileActions';
import { useFilesSpace } from './useFilesSpace';

export interface FilesPageProps {
  // How the bytes of an upload are sent (the page's tests hand in their own).
  send?: ByteSender;
}

export function FilesPage({ send }: FilesPageProps) {
  const client = useBackend();
  const { org, session, can } = useOrg();
  const userId = session?.user?.id ?? '';
  const { toast } = useFeedback();
  const [params, setParams] = useSearchParams();
  const space = useMemo(() => parseSpace(params.get('espacio')), [params]);
  const folderId = takesUploads(space) ? params.get('carpeta') : null;
  const code = spaceCode(space);
  const managesFiles = can('files.manage');
  const { units, members } = useOrgStructure();
  const { byId } = usePeople();
  const teams = useMemo(() => userTeams(units, members, userId, managesFiles), [units, members, userId, managesFiles]);

  const { files, folders, usage, reload } = useFilesSpace(client, org.id, userId, space, folderId);
  const [search, setSearch] = useState('');
  const [dragging, setDragging] = useState(false);
  const [openMenu, setOpenMenu] = useState<string | null>(null);
  const [preview, setPreview] = useState<StoredFile | null>(null);
  const [sharing, setSharing] = useState<StoredFile | null>(null);
  const [moving, setMoving] = useState<StoredFile | null>(null);
  const picker = useRef<HTMLInputElement>(null);
  const batch = useBatchUpload(client, org.id, toast, send);

  useEffect(() => {
    setSearch('');
  }, [code, folderId]);

  // `subir`: open the picker once when the page opens with it.
  const opened = useRef(false);
  useEffect(() => {
    if (opened.current) return;
    opened.current = true;
    if (!params.get('subir')) return;
    setParams({ espacio: code }, { replace: true });
    const t = setTimeout(() => picker.current?.click(), 100);
    return () => clearTimeout(t);
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  // Where a file picked now goes: the space and folder the user chose last, even when the page has not
  // drawn them yet (a pick right after a click on a space must not go into the one before).
  const target = useRef({ space, folder: folderId });
  useEffect(() => {
    target.current = { space, folder: folderId };
  }, [space, folderId]);
  const go = (next: FileSpace, folder?: string) => {
    target.current = { space: next, folder: takesUploads(next) ? (folder ?? null) : null };
    setParams(folder ? { espacio: spaceCode(next), carpeta: folder } : { espacio: spaceCode(next) });
  };

  const level = folders.filter((f) => (f.parent_id ?? null) === (folderId ?? null));
  const crumbs = useMemo(() => {
    const out: FileFolder[] = [];
    const seen = new Set<string>();
    let at = folders.find((f) => f.id === folderId);
    while (at && !seen.has(at.id)) {
      seen.add(at.id);
      out.unshift(at);
      at = folders.find((f) => f.id === at!.parent_id);
    }
    return out;
  }, [folders, folderId]);
  const needle = search.trim().toLowerCase();
  const shownFolders = needle ? level.filter((f) => f.name.toLowerCase().includes(needle)) : level;
  const shownFiles = (files ?? []).filter((f) => !needle || f.name.toLowerCase().includes(needle));
  const title = spaceTitle(space, teams);
  const ownerName = (id: string | null) => (id ? (byId.get(id)?.full_name ?? null) : null);

  const upload = async (picked: File[]) => {
    const { space: into, folder } = target.current;
    if (!takesUploads(into)) {
      toast('Elige Mis archivos, Empresa o un equipo para subir.', 'danger');
      return;
    }
    const outcome = await batch.run(picked, { visibility: into.kind, folder, unit: into.unitId });
    if (outcome) void reload();
  };

  const { actions, download, makeLink, named, naming, setNaming } = useFileActions({
    reload,
    openFolder: (f) => go(space, f.id),
    setPreview,
    setSharing,
    setMoving,
  });

  const onDrag = (e: DragEvent) => {
    if (!takesUploads(space) || !Array.from(e.dataTransfer.types).includes('Files')) return;
    e.preventDefault();
    setDragging(true);
  };
  const onDrop = (e: DragEvent) => {
    if (!takesUploads(space)) return;
    e.preventDefault();
    setDragging(false);
    // A drop while a batch runs waits for nothing: it is refused, so two batches never mix.
    if (batch.busy) {
      toast('Espera a que termine la subida en curso.', 'info');
      return;
    }
    void upload(Array.from(e.dataTransfer.files));
  };

  const empty =
    space.kind === 'trash'
      ? 'La papelera está vacía'
      : space.kind === 'shared'
        ? 'Nadie ha compartido archivos contigo'
        : space.kind === 'conversations'
          ? 'No hay adjuntos en tus conversaciones'
          : 'Aún no hay archivos aquí';

  return (
    <div
      className="relative flex h-full min-h-0"
      onDragEnter={onDrag}
      onDragOver={onDrag}
      onDragLeave={(e) => {
        if (e.currentTarget === e.target) setDragging(false);
      }}
      onDrop={onDrop}
      data-testid="files-page"
    >
      <aside className="flex w-60 shrink-0 flex-col border-r border-border bg-surface">
        <div className="p-3">
          <Button
            className="w-full"
            icon={<Upload size={16} />}
            disabled={!takesUploads(space) || batch.busy}
            onClick={() => picker.current?.click()}
          >
            Subir archivos
          </Button>
          <input
            ref={picker}
            type="file"
            multiple
            hidden
            data-testid="file-picker"
            onChange={(e) => {
              const list = Array.from(e.target.files ?? []);
              e.target.value = '';
              void upload(list);
            }}
          />
        </div>
        <SpacesNav code={code} teams={teams} onGo={(s) => go(s)} />
        {usage && <UsagePanel usage={usage} />}
      </aside>
      <section className="flex min-w-0 flex-1 flex-col">
        <header className="flex items-center gap-3 border-b border-border px-6 py-3">
          <nav aria-label="Ruta" className="flex min-w-0 flex-1 items-center gap-1 text-sm">
            <button
              type="button"
              onClick={() => go(space)}
              className={cx('truncate font-semibold', crumbs.length ? 'text-muted' : 'text-text')}
            >
              {title}
            </button>
            {crumbs.map((c, i) => (
              <span key={c.id} className="flex items-center gap-1">
                <ChevronRight size={14} className="text-muted" aria-hidden />
                <button
                  type="button"
                  onClick={() => go(space, c.id)}
                  className={cx('truncate', i < crumbs.length - 1 ? 'text-muted' : 'font-semibold text-text')}
                >
                  {c.name}
                </button>
              </span>
            ))}
          </nav>
          <div className="relative w-56">
            <Search size={14} className="absolute left-2 top-1/2 -translate-y-1/2 text-muted" aria-hidden />
            <Input
              className="pl-7"
              placeholder="Buscar en esta vista"
              aria-label="Buscar archivos"
              value={search}
              onChange={(e) => setSearch(e.target.value)}
            />
          </div>
          {takesUploads(space) && (
            <Button
              variant="secondary"
              icon={<FolderPlus size={16} />}
              onClick={() =>
                named('Nueva carpeta', '', 120, (n) =>
                  createFolder(client, org.id, n, space.kind as 'private', folderId, space.unitId),
                )
              }
            >
              Nueva carpeta
            </Button>
          )}
        </header>
        {batch.progress && <UploadBanner progress={batch.progress} onCancel={batch.cancel} />}
        {space.kind === 'trash' && usage && (
          <p className="m-0 border-b border-border bg-surface-2 px-6 py-2 text-xs text-muted">
            Los archivos en la papelera siguen ocupando espacio. Elimínalos definitivamente para liberarlo.
          </p>
        )}
        <div className="min-h-0 flex-1 overflow-auto">
          {files === null ? (
            <div className="flex justify-center py-16">
              <Spinner />
            </div>
          ) : shownFolders.length === 0 && shownFiles.length === 0 ? (
            <EmptyState
              icon={<Folder size={20} />}
              title={needle ? 'Sin resultados' : empty}
              text={
                takesUploads(space) && !needle
                  ? `Arrastra archivos o usa «Subir archivos» (máx. ${MAX_UPLOAD_LABEL} cada uno).`
                  : undefined
              }
            />
          ) : (
            <FileTable
              space={space.kind}
              folders={shownFolders}
              files={shownFiles}
              userId={userId}
              managesFiles={managesFiles}
              ownerName={ownerName}
              openMenu={openMenu}
              setOpenMenu={setOpenMenu}
              actions={actions}
            />
          )}
        </div>
      </section>
      {dragging && (
        <div className="pointer-events-none absolute inset-3 flex items-center justify-center rounded-xl border-2 border-dashed border-primary bg-primary-soft/80 text-sm font-semibold text-primary">
          Suelta para subir a «{crumbs[crumbs.length - 1]?.name ?? title}»
        </div>
      )}
      <FilePreviewDialog
        file={preview}
        onClose={() => setPreview(null)}
        makeLink={makeLink}
        onDownload={(f) => void download(f)}
      />
      <ShareFileDialog client={client} file={sharing} onClose={() => setSharing(null)} toast={toast} />
      <MoveFileDialog
        client={client}
        orgId={org.id}
        tradeName={org.trade_name}
        file={moving}
        teams={teams}
        onClose={() => setMoving(null)}
        onDone={() => void reload()}
        toast={toast}
      />
      <NameDialog state={naming} onClose={() => setNaming(null)} />
    </div>
  );
}

export default FilesPage;
