// The composer's files: uploaded one after another into the conversation; when one fails, those
// already stored for this attempt are purged again, so a failed send leaves nothing counted.
import type { Backend } from '@ui/foundation/src/backend/service';
import { purgeFile, uploadOrgFile } from '@ui/files/src';
import type { UploadOptions } from '@ui/files/src';
import type { MessageAttachment } from '../types';

export async function uploadAttachments(
  client: Backend,
  orgId: string,
  conversationId: string,
  files: readonly File[],
  onProgress: (index: number, sent: number, total: number) => void,
  options: Pick<UploadOptions, 'send'> = {},
): Promise<MessageAttachment[]> {
  const done: MessageAttachment[] = [];
  try {
    for (const [i, file] of files.entries()) {
      done.push(
        await uploadOrgFile(
          client,
          orgId,
          file,
          { conversation: conversationId },
          {
            ...options,
            onProgress: (sent, total) => onProgress(i, sent, total),
          },
        ),
      );
    }
    return done;
  } catch (error) {
    for (const a of done) {
      try {
        await purgeFile(client, a.file_id);
      } catch {
        /* the first failure is the one reported */
      }
    }
    throw error;
  }
}
