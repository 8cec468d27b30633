// What the token function puts in a participant's metadata; anything unreadable counts as neither.
export interface ParticipantMeta {
  host: boolean;
  guest: boolean;
}

export function parseMeta(metadata: string | undefined): ParticipantMeta {
  try {
    const value: unknown = JSON.parse(metadata ?? '');
    if (value && typeof value === 'object') {
      const { host, guest } = value as Record<string, unknown>;
      return { host: host === true, guest: guest === true };
    }
  } catch {
    // Not JSON: neither host nor guest.
  }
  return { host: false, guest: false };
}
