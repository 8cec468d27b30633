// The presence others see and the names of the presences.
import type { LiveEntry, PresenceState } from '../types';

export const PRESENCE_LABELS: Record<PresenceState, string> = {
  available: 'Disponible',
  busy: 'Ocupado',
  away: 'Ausente',
  dnd: 'No molestar',
  call: 'En una llamada',
  offline: 'Desconectado',
};

// The presence others see: the user's choice, overruled by being offline, in a call or idle.
export function effectivePresence(
  chosen: string | null | undefined,
  live: LiveEntry | null | undefined,
): PresenceState {
  if (!live) return 'offline';
  if (chosen === 'dnd') return 'dnd';
  if (live.call) return 'call';
  if (chosen === 'busy') return 'busy';
  if (chosen === 'away' || live.idle) return 'away';
  return 'available';
}
