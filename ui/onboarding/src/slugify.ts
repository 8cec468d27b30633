// The company identifier: its rule and the one proposed for a name.
export const SLUG_PATTERN = /^[a-z0-9][a-z0-9-]{1,46}[a-z0-9]$/;

// The company identifier proposed for a name: no accents, lower case, runs of anything else as one
// hyphen, no hyphen at either end, at most 48 characters.
export function slugify(text: string): string {
  return text
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, 48);
}

// The token of an invitation link, or the text itself when it is a bare token. Parameters after the
// token in a link are not part of it.
export function invitationToken(text: string): string {
  const trimmed = text.trim();
  const rest = trimmed.replace(/^.*[?&]token=/, '');
  return rest === trimmed ? rest : rest.replace(/[&#].*$/, '');
}
