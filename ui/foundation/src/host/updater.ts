// The shell's updater: checking for, downloading and installing an update.
import { isDesktopShell, invoke, transformCallback } from './invoke';

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

interface UpdateMetadata {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string;
  body?: string;
  rawJson: Record<string, unknown>;
}

export class Update {
  readonly rid: number;
  readonly currentVersion: string;
  readonly version: string;
  readonly date?: string;
  readonly body?: string;

  constructor(meta: UpdateMetadata) {
    this.rid = meta.rid;
    this.currentVersion = meta.currentVersion;
    this.version = meta.version;
    this.date = meta.date;
    this.body = meta.body;
  }

  async download(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    const cb = transformCallback<DownloadEvent>((event) => onEvent?.(event));
    try {
      await invoke<null>('plugin:updater|download', { rid: this.rid, onEvent: cb.handler });
    } finally {
      cb.drop();
    }
  }

  async install(): Promise<void> {
    await invoke<null>('plugin:updater|install', { rid: this.rid });
  }

  async downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    await this.download(onEvent);
    await this.install();
  }
}

// A newer version for this platform, or null (always null in a browser).
export async function check(): Promise<Update | null> {
  if (!isDesktopShell()) return null;
  const meta = await invoke<UpdateMetadata | null>('plugin:updater|check');
  return meta ? new Update(meta) : null;
}
