// Replacing the company's logo: checks, upload under a new name, recording it on the company, then
// removing the previous object; an upload that could not be recorded is removed again.
import { useCallback, useState } from 'react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { useFeedback } from '@ui/foundation/src/feedback';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { removeLogo, setLogoPath, uploadLogo } from '../services/company';
import { logoObjectName, logoRefusal } from './company';

export function useLogoUpload() {
  const client = useBackend();
  const { org, refresh } = useOrg();
  const { toast } = useFeedback();
  const [busy, setBusy] = useState(false);

  const upload = useCallback(
    async (file: File) => {
      const refusal = logoRefusal(file);
      if (refusal) {
        toast(refusal, 'danger');
        return;
      }
      const name = logoObjectName(org.id, file.name);
      const previous = org.logo_path;
      setBusy(true);
      try {
        try {
          await uploadLogo(client, name, file);
        } catch (failure) {
          toast(friendlyError(failure), 'danger');
          return;
        }
        try {
          await setLogoPath(client, org.id, name);
        } catch (failure) {
          // The object just uploaded is named nowhere: a failed removal leaves only that orphan.
          await removeLogo(client, name).catch(() => undefined);
          toast(friendlyError(failure), 'danger');
          return;
        }
        // The previous logo is named nowhere any more; a failed removal is not the user's concern.
        if (previous) await removeLogo(client, previous).catch(() => undefined);
        await refresh();
        toast('Logo actualizado', 'success');
      } finally {
        setBusy(false);
      }
    },
    [client, org.id, org.logo_path, refresh, toast],
  );

  return { upload, busy };
}
