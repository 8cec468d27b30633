// The read receipt under the user's newest message, given one first name per reader (null for a
// reader who is not in the directory): every reader counts, the known names are the ones written.
export function seenByText(names: readonly (string | null)[], kind: string): string {
  if (names.length === 0) return '';
  const known = names.filter((n): n is string => !!n);
  if (kind === 'dm' || known.length === 0) return 'Visto';
  const shown = known.slice(0, 3);
  const more = names.length - shown.length;
  return more > 0 ? `Visto por ${shown.join(', ')} y ${more} más` : `Visto por ${shown.join(', ')}`;
}

// "Ana está escribiendo…", "Ana, Luis están escribiendo…", or nothing.
export function typingText(names: readonly string[]): string {
  if (names.length === 0) return '';
  return `${names.join(', ')} ${names.length === 1 ? 'está' : 'están'} escribiendo…`;
}
