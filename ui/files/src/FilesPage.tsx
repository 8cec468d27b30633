// The files page at /archivos: one space at a time with its folders and breadcrumb, a search over
// what is shown, the company's storage use, batch uploads by picker or drop with their progress,
// and the actions on each row. It reloads on every change the channel reports.
import { useCallback, useEffect, useMemo, useRef, useState, type DragEvent } from 'react';
import { useSearchParams } from 'react-router-dom';
import {
  Building2,
  ChevronRight,
  Folder,
  FolderPlus,
  Lock,
  MessageSquare,
  Search,
  Share2,
  Trash2,
  Upload,
  Users,
} from 'lucide-react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { getSignedUrl } from '@ui/foundation/src/backend/signedUrl';
import { Button, EmptyState, Input, Spinner, cx } from '@ui/foundation/src/kit';
import { useFeedback } from '@ui/foundation/src/feedback';
import { openExternalUrl } from '@ui/foundation/src/platform';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { useOrgStructure } from '@ui/organization/src';
import { usePeople } from '@ui/people/src';
import { FilePreviewDialog } from './components/FilePreviewDialog';
import { FileTable, type RowActions } from './components/FileTable';
import { MoveFileDialog } from './components/MoveFileDialog';
import { NameDialog, type NameDialogState } from './components/NameDialog';
import { ShareFileDialog } from './components/ShareFileDialog';
import { UploadBanner } from './components/UploadBanner';
import { UsagePanel } from './components/UsagePanel';
import {
  createFolder,
  deleteForGood,
  fileLink,
  loadSpace,
  renameFile,
  renameFolder,
  restoreFile,
  storageUsage,
  subscribeFiles,
  trashFile,
  trashFolder,
} from './services/files';
import type { ByteSender } from './services/upload';
import { MAX_UPLOAD_LABEL } from './sizes';
import { parseSpace, spaceCode, spaceTitle, takesUploads, userTeams } from './spaces';
import type { FileFolder, FileSpace, StorageUsage, StoredFile } from './types';
import { useBatchUpload } from './useBatchUpload';

export const FILES_DEBOUNCE_MS = 400;

export interface FilesPageProps {
  // How the bytes of an upload are sent (the page's tests hand in their own).
  send?: ByteSender;
}

export function FilesPage({ send }: FilesPageProps) {
  const client = useBackend();
  const sign = useCallback(
    (path: string, seconds: number) => getSignedUrl(client, 'org-files', path, seconds),
    [client],
  );
  const { org, session, can } = useOrg();
  const userId = session?.user?.id ?? '';
  const { toast, confirm } = useFeedback();
  const [params, setParams] = useSearchParams();
  const space = useMemo(() => parseSpace(params.get('espacio')), [params]);
  const folderId = takesUploads(space) ? params.get('carpeta') : null;
  const code = spaceCode(space);
  const managesFiles = can('files.manage');
  const { units, members } = useOrgStructure();
  const { byId } = usePeople();
  const teams = useMemo(() => userTeams(units, members, userId, managesFiles), [units, members, userId, managesFiles]);

  const [files, setFiles] = useState<StoredFile[] | null>(null);
  const [folders, setFolders] = useState<FileFolder[]>([]);
  const [usage, setUsage] = useState<StorageUsage | null>(null);
  const [search, setSearch] = useState('');
  const [dragging, setDragging] = useState(false);
  const [openMenu, setOpenMenu] = useState<string | null>(null);
  const [preview, setPreview] = useState<StoredFile | null>(null);
  const [sharing, setSharing] = useState<StoredFile | null>(null);
  const [moving, setMoving] = useState<StoredFile | null>(null);
  const [naming, setNaming] = useState<NameDialogState | null>(null);
  const picker = useRef<HTMLInputElement>(null);
  const batch = useBatchUpload(client, org.id, toast, send);

  // Only the answer for the space and folder still open is shown.
  const wanted = useRef('');
  const reload = useCallback(async () => {
    const key = `${org.id} ${userId} ${code} ${folderId ?? ''}`;
    wanted.current = key;
    setFiles(null);
    void storageUsage(client, org.id).then((u) => {
      if (wanted.current === key) setUsage(u);
    });
    const got = await loadSpace(client, org.id, userId, space, folderId);
    if (wanted.current !== key) return;
    setFolders(got.folders);
    setFiles(got.files);
  }, [client, org.id, userId, code, folderId]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    void reload();
  }, [reload]);
  useEffect(() => {
    setSearch('');
  }, [code, folderId]);

  const reloadRef = useRef(reload);
  reloadRef.current = reload;
  useEffect(() => {
    if (!userId) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const unsubscribe = subscribeFiles(client, org.id, userId, () => {
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => {
        void reloadRef.current();
      }, FILES_DEBOUNCE_MS);
    });
    return () => {
      if (timer) clearTimeout(timer);
      unsubscribe();
    };
  }, [client, org.id, userId]);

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

  const go = (next: FileSpace, folder?: string) => {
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
    if (!takesUploads(space)) {
      toast('Elige Mis archivos, Empresa o un equipo para subir.', 'danger');
      return;
    }
    const outcome = await batch.run(picked, { visibility: space.kind, folder: folderId, unit: space.unitId });
    if (outcome) void reload();
  };

  const makeLink = useCallback((f: StoredFile) => fileLink(client, f, false, sign), [client, sign]);
  const download = async (f: StoredFile) => {
    try {
      await openExternalUrl(await fileLink(client, f, true, sign));
    } catch (e) {
      toast(
        e instanceof Error && e.message === 'No tienes acceso a este archivo.' ? e.message : friendlyError(e),
        'danger',
      );
    }
  };
  const act = async (run: () => Promise<void>, done?: string) => {
    try {
      await run();
      if (done) toast(done, 'success');
      void reload();
    } catch (e) {
      toast(friendlyError(e), 'danger');
    }
  };
  const named = (
    title: NameDialogState['title'],
    initial: string,
    maxLength: number,
    save: (n: string) => Promise<void>,
  ) =>
    setNaming({
      title,
      initial,
      maxLength,
      submitLabel: title === 'Renombrar' ? 'Guardar' : 'Crear',
      submit: async (n) => {
        try {
          await save(n);
          void reload();
        } catch (e) {
          toast(friendlyError(e), 'danger');
          throw e;
        }
      },
    });

  const actions: RowActions = {
    openFolder: (f) => go(space, f.id),
    preview: setPreview,
    download: (f) => void download(f),
    share: setSharing,
    move: setMoving,
    renameFile: (f) => named('Renombrar', f.name, 200, (n) => renameFile(client, f.id, n)),
    renameFolder: (f) => named('Renombrar', f.name, 120, (n) => renameFolder(client, f.id, n)),
    trashFile: (f) => void act(() => trashFile(client, f.id), 'Enviado a la papelera'),
    trashFolder: (f) =>
      void confirm({
        title: 'Enviar carpeta a la papelera',
        text: `«${f.name}» y todo su contenido irán a la papelera. Podrás restaurar los archivos.`,
        confirmLabel: 'Enviar a la papelera',
        danger: true,
      }).then((yes) => {
        if (yes) void act(() => trashFolder(client, f.id));
      }),
    restore: (f) => void act(() => restoreFile(client, f.id), 'Archivo restaurado'),
    deleteForGood: (f) =>
      void confirm({
        title: 'Eliminar definitivamente',
        text: `«${f.name}» se eliminará para siempre. Esta acción no se puede deshacer.`,
        confirmLabel: 'Eliminar',
        danger: true,
      }).then((yes) => {
        if (yes) void act(() => deleteForGood(client, f), 'Archivo eliminado definitivamente');
      }),
  };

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

  const spaces: [FileSpace, string, typeof Lock][] = [
    [{ kind: 'private', unitId: null }, 'Mis archivos', Lock],
    [{ kind: 'org', unitId: null }, 'Empresa', Building2],
    [{ kind: 'shared', unitId: null }, 'Compartidos conmigo', Share2],
    [{ kind: 'conversations', unitId: null }, 'De conversaciones', MessageSquare],
  ];
  const entry = (s: FileSpace, label: string, Icon: typeof Lock) => {
    const active = spaceCode(s) === code;
    return (
      <button
        key={spaceCode(s)}
        type="button"
        onClick={() => go(s)}
        aria-current={active ? 'page' : undefined}
        className={cx(
          'flex w-full items-center gap-2 rounded-lg px-3 py-1.5 text-left text-sm',
          active ? 'bg-primary-soft font-semibold text-primary' : 'text-text hover:bg-surface-2',
        )}
      >
        <Icon size={16} aria-hidden /> <span className="truncate">{label}</span>
      </button>
    );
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
        <nav className="flex-1 space-y-0.5 overflow-auto px-2" aria-label="Espacios">
          {spaces.map(([s, label, Icon]) => entry(s, label, Icon))}
          {teams.length > 0 && (
            <p className="m-0 px-3 pb-1 pt-3 text-[11px] font-semibold uppercase text-muted">Equipos</p>
          )}
          {teams.map((t) => entry({ kind: 'unit', unitId: t.id }, t.name, Users))}
          <div className="pt-2">{entry({ kind: 'trash', unitId: null }, 'Papelera', Trash2)}</div>
        </nav>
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
