// Channel names: the rule at creation and the looser one of the settings dialog.
const KEEP = /[^a-z0-9áéíóúñü_-]/g;

export const MIN_CHANNEL_NAME = 2;

export function channelSlug(text: string): string {
  return text.trim().toLowerCase().replace(/\s+/g, '-').replace(KEEP, '');
}

// Renaming: a group's name is free text (null when empty); a channel's is lowered and hyphenated.
export function renamedName(kind: string, text: string): string | null {
  const trimmed = text.trim();
  if (kind === 'group') return trimmed || null;
  return trimmed.toLowerCase().replace(/\s+/g, '-');
}
