// The rule every chosen password must meet. Only ASCII letters count for the case tests.
export function checkPasswordRule(text: string): string | null {
  if (text.length < 10) return 'Al menos 10 caracteres.';
  if (!/[a-z]/.test(text) || !/[A-Z]/.test(text) || !/[0-9]/.test(text)) {
    return 'Incluye mayúsculas, minúsculas y números.';
  }
  return null;
}
