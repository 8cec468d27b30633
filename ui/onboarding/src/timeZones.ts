// The time zones a company may choose, and the machine's own.
const FALLBACK = 'America/Santiago';

function supportedZones(): string[] {
  try {
    const list = (Intl as unknown as { supportedValuesOf?: (k: string) => string[] }).supportedValuesOf?.('timeZone');
    if (list && list.length) return list;
  } catch {
    /* fall through */
  }
  return [FALLBACK];
}

export const TIME_ZONES: readonly string[] = supportedZones();

export function environmentTimeZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || FALLBACK;
  } catch {
    return FALLBACK;
  }
}
