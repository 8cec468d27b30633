// A member's avatar by user id, from the company directory.
import { Avatar } from '@ui/foundation/src/kit';
import { useSignedUrl } from '@ui/foundation/src/backend/signedUrl';
import { usePeople } from '../PeopleProvider';

export interface UserAvatarProps {
  id?: string | null;
  size?: number;
  showPresence?: boolean;
}

// A member of the current company by user id: picture, initials and, when asked, the presence dot.
// Someone the directory does not know shows as "Usuario", without a dot.
export function UserAvatar({ id, size = 32, showPresence = false }: UserAvatarProps) {
  const { byId } = usePeople();
  const person = id ? byId.get(id) : undefined;
  const url = useSignedUrl('avatars', person?.avatar_path ?? null);
  return (
    <Avatar
      name={person?.full_name || 'Usuario'}
      src={url ?? undefined}
      size={size}
      presence={showPresence && person ? person.presence : undefined}
    />
  );
}
