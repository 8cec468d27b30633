// The data and actions of one unit's page: rights, members in name order, and the writes, each
// shown only after the server accepted it (the lists reload through `kavix:structure`).
import { useMemo, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { friendlyError } from '@ui/foundation/src/backend/errors';
import { useFeedback } from '@ui/foundation/src/feedback';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { usePeople } from '@ui/people/src';
import { addUnitMembers, openUnitChannel, removeUnitMember, setUnitArchived } from '../services/units';
import { notifyStructureChanged } from '../structure';
import type { OrgUnit, UnitMember } from '../types';

// What the user may do on a unit's page.
export function unitRights(
  unit: Pick<OrgUnit, 'lead_user_id' | 'is_archived' | 'id'>,
  userId: string,
  members: readonly UnitMember[],
  can: (key: string) => boolean,
) {
  const structure = can('structure.manage');
  const memberManager = structure || unit.lead_user_id === userId;
  const isMember = members.some((m) => m.unit_id === unit.id && m.user_id === userId);
  return {
    structure,
    memberManager,
    channel: !unit.is_archived && (isMember || structure || can('departments.view_all')),
    add: memberManager && !unit.is_archived,
  };
}

export function useUnitPage(unit: OrgUnit | undefined, members: readonly UnitMember[]) {
  const client = useBackend();
  const navigate = useNavigate();
  const { confirm, toast } = useFeedback();
  const { org, membership, can } = useOrg();
  const { byId } = usePeople();
  const [channelBusy, setChannelBusy] = useState(false);
  const [adding, setAdding] = useState<string[]>([]);
  const [addOpen, setAddOpen] = useState(false);

  const rows = useMemo(() => {
    if (!unit) return [];
    const name = (id: string) => byId.get(id)?.full_name ?? 'Usuario';
    return members.filter((m) => m.unit_id === unit.id).sort((a, b) => name(a.user_id).localeCompare(name(b.user_id)));
  }, [byId, members, unit]);

  const rights = unit
    ? unitRights(unit, membership.user_id, members, can)
    : { structure: false, memberManager: false, channel: false, add: false };

  const openChannel = async () => {
    if (!unit) return;
    setChannelBusy(true);
    try {
      const id = await openUnitChannel(client, org.id, unit);
      navigate(`/chat/${id}`);
    } catch (e) {
      toast(friendlyError(e) || 'No se pudo abrir el canal', 'danger');
    } finally {
      setChannelBusy(false);
    }
  };

  const toggleArchive = async () => {
    if (!unit) return;
    const archiving = !unit.is_archived;
    if (archiving) {
      const yes = await confirm({
        title: 'Archivar unidad',
        text: 'Dejará de mostrarse en los listados. Sus miembros y su historial se conservan y puedes restaurarla.',
        confirmLabel: 'Archivar',
        danger: true,
      });
      if (!yes) return;
    }
    try {
      await setUnitArchived(client, unit.id, archiving);
    } catch (e) {
      toast(friendlyError(e), 'danger');
      return;
    }
    toast(archiving ? 'Unidad archivada' : 'Unidad restaurada', 'success');
    notifyStructureChanged();
  };

  const removeMemberRow = async (userId: string) => {
    if (!unit) return;
    const who = byId.get(userId)?.full_name ?? 'Esta persona';
    const yes = await confirm({
      title: 'Quitar del equipo',
      text: `${who} dejará de pertenecer a ${unit.name}.`,
      confirmLabel: 'Quitar',
      danger: true,
    });
    if (!yes) return;
    try {
      await removeUnitMember(client, unit.id, userId);
    } catch (e) {
      toast(friendlyError(e), 'danger');
      return;
    }
    notifyStructureChanged();
  };

  const addMembers = () => (unit ? addUnitMembers(client, org.id, unit.id, adding) : Promise.resolve());
  const added = () => {
    toast(`${adding.length} persona(s) añadida(s)`, 'success');
    setAddOpen(false);
    setAdding([]);
    notifyStructureChanged();
  };

  return {
    rows,
    rights,
    userId: membership.user_id,
    channelBusy,
    openChannel,
    toggleArchive,
    removeMemberRow,
    add: { open: addOpen, setOpen: setAddOpen, chosen: adding, setChosen: setAdding, send: addMembers, done: added },
  };
}
