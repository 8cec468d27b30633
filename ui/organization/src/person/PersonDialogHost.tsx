// Answers `kavix:person` anywhere in the company frame with the dialog of that member.
import { useEffect, useState } from 'react';
import { useBackend } from '@ui/foundation/src/backend/BackendProvider';
import { useOrg } from '@ui/frame/src/session/SessionProvider';
import { usePeople } from '@ui/people/src';
import { EMPTY_STRUCTURE, loadStructure } from '../services/structure';
import type { Structure } from '../types';
import { PERSON_EVENT } from './openPerson';
import { PersonDialog } from './PersonDialog';

export function PersonDialogHost() {
  const client = useBackend();
  const { org } = useOrg();
  const { byId } = usePeople();
  const [userId, setUserId] = useState<string | null>(null);
  const [structure, setStructure] = useState<Structure>(EMPTY_STRUCTURE);

  useEffect(() => {
    const onPerson = (event: Event) => {
      const id = (event as CustomEvent<unknown>).detail;
      if (typeof id === 'string' && id) setUserId(id);
    };
    window.addEventListener(PERSON_EVENT, onPerson);
    return () => window.removeEventListener(PERSON_EVENT, onPerson);
  }, []);

  useEffect(() => {
    setStructure(EMPTY_STRUCTURE);
    if (!userId) return;
    let live = true;
    void loadStructure(client, org.id).then((got) => {
      if (!live) return;
      setStructure({ units: got.units ?? [], members: got.members ?? [], titles: got.titles ?? [] });
    });
    return () => {
      live = false;
    };
  }, [client, org.id, userId]);

  const person = userId ? (byId.get(userId) ?? null) : null;
  if (!person) return null;
  return (
    <PersonDialog
      person={person}
      onClose={() => setUserId(null)}
      units={structure.units}
      unitMembers={structure.members}
      titles={structure.titles}
    />
  );
}
