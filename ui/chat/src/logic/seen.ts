// The read receipt under the user's newest message.
export function seenByText(names: readonly string[], kind: string): string {
  if (names.length === 0) return '';
  if (kind === 'dm') return 'Visto';
  const shown = names.slice(0, 3).join(', ');
  return names.length > 3 ? `Visto por ${shown} y ${names.length - 3} más` : `Visto por ${shown}`;
}

// "Ana está escribiendo…", "Ana, Luis están escribiendo…", or nothing.
export function typingText(names: readonly string[]): string {
  if (names.length === 0) return '';
  return `${names.join(', ')} ${names.length === 1 ? 'está' : 'están'} escribiendo…`;
}
