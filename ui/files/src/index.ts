// What other subsystems use of the files.
export { purgeFile } from './services/files';
export { MAX_UPLOAD_BYTES, MAX_UPLOAD_LABEL, formatFileSize } from './sizes';
export {
  UploadError,
  uploadOrgFile,
  type UploadOptions,
  type UploadResult,
  type UploadTarget,
} from './services/upload';
export type { FileFolder, FileShare, FileSpace, StorageUsage, StoredFile } from './types';
