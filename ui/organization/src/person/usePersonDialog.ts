// The state and actions of the person dialog: the shown person (kept live from the directory), the
// manage rule, the edit form and the managing actions, each sent to the server before anything
// changes on screen.
import { useEffect, useMemo, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { useFeedback } from '@ui/foundation/src/feedback';
import { openExternalUrl } from '@ui/foundation/src/platform';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { usePeople, type DirectoryPerson } from '@ui/people/src';
import { mailtoLink, mayManage } from '../rules';
import {
  openDirectChat,
  removeMember,
  revokeMemberSessions,
  setMemberStatus,
  startCallWith,
  updateMember,
} from '../services/members';

export interface EditForm {
  role: string;
  jobTitle: string;
  unit: string;
  manager: string;
}

function formOf(p: DirectoryPerson): EditForm {
  return { role: p.role_id, jobTitle: p.job_title_id ?? '', unit: p.unit_id ?? '', manager: p.manager_user_id ?? '' };
}

export function usePersonDialog(person: DirectoryPerson | null, onClose: () => void) {
  const client = useBackend();
  const navigate = useNavigate();
  const { confirm, toast } = useFeedback();
  const { org, role, membership, can } = useOrg();
  const { byId, reload } = usePeople();
  const [switched, setSwitched] = useState<string | null>(null);
  const [mode, setMode] = useState<'card' | 'edit'>('card');
  const [form, setForm] = useState<EditForm>({ role: '', jobTitle: '', unit: '', manager: '' });

  // A new person from the caller cancels a switch made inside the dialog.
  useEffect(() => setSwitched(null), [person?.id]);
  const shown = useMemo(() => {
    if (switched) return byId.get(switched) ?? null;
    if (!person) return null;
    return byId.get(person.id) ?? person;
  }, [byId, person, switched]);

  const shownId = shown?.id;
  useEffect(() => {
    setMode('card');
    if (shown) setForm(formOf(shown));
    // Only a change of the shown person refills the form; live updates of the same one keep edits.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [shownId]);

  const userId = membership.user_id;
  const isSelf = shown?.id === userId;
  const manages = !!shown && mayManage({ id: userId, rank: role.rank, canManage: can('members.manage') }, shown);

  const save = () => {
    if (!shown) return Promise.resolve();
    return updateMember(client, shown.membership_id, {
      role: form.role === shown.role_id ? null : form.role,
      jobTitle: form.jobTitle || null,
      unit: form.unit || null,
      manager: form.manager || null,
    });
  };
  const saved = async () => {
    toast('Cambios guardados', 'success');
    setMode('card');
    await reload();
  };

  const suspend = async () => {
    if (!shown) return;
    const yes = await confirm({
      title: 'Suspender acceso',
      text: `${shown.full_name} no podrá acceder a ${org.trade_name} hasta que se reactive. Sus datos se conservan.`,
      confirmLabel: 'Suspender',
      danger: true,
    });
    if (!yes) return;
    try {
      await setMemberStatus(client, shown.membership_id, 'suspended');
    } catch (e) {
      toast(friendlyError(e), 'danger');
      return;
    }
    try {
      await revokeMemberSessions(client, org.id, shown.id);
    } catch {
      // The server already refuses the suspended member everything; ending the sessions is extra.
    }
    toast('Acceso suspendido', 'success');
    await reload();
    onClose();
  };

  const reactivate = async () => {
    if (!shown) return;
    try {
      await setMemberStatus(client, shown.membership_id, 'active');
    } catch (e) {
      toast(friendlyError(e), 'danger');
      return;
    }
    toast('Acceso reactivado', 'success');
    await reload();
    onClose();
  };

  const remove = async () => {
    if (!shown) return;
    const yes = await confirm({
      title: 'Retirar de la empresa',
      text: `${shown.full_name} perderá el acceso a ${org.trade_name} y saldrá de sus equipos. Sus mensajes se conservan. Para volver necesitará una nueva invitación.`,
      confirmLabel: 'Retirar',
      danger: true,
    });
    if (!yes) return;
    try {
      await removeMember(client, shown.membership_id);
    } catch (e) {
      toast(friendlyError(e), 'danger');
      return;
    }
    toast('Persona retirada de la empresa', 'success');
    await reload();
    onClose();
  };

  const chat = async () => {
    if (!shown) return;
    try {
      const conversation = await openDirectChat(client, org.id, shown.id);
      onClose();
      navigate(`/chat/${conversation}`);
    } catch (e) {
      toast(friendlyError(e), 'danger');
    }
  };

  const call = can('meetings.create')
    ? async (video: boolean) => {
        if (!shown) return;
        try {
          const meeting = await startCallWith(client, org.id, shown, video);
          onClose();
          navigate(`/reuniones/${meeting}/sala${video ? '' : '?audio=1'}`);
        } catch (e) {
          toast(friendlyError(e), 'danger');
        }
      }
    : undefined;

  const mail = () => {
    if (!shown) return;
    openExternalUrl(mailtoLink(shown.email)).catch((e: unknown) => toast(friendlyError(e), 'danger'));
  };

  return {
    shown,
    isSelf,
    manages,
    mode,
    setMode,
    form,
    setForm,
    save,
    saved,
    suspend,
    reactivate,
    remove,
    chat,
    call,
    mail,
    openOther: setSwitched,
    userRank: role.rank,
  };
}
