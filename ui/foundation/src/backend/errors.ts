// One translator for every backend or network failure a user sees. Rules are tried in order; the
// first whose pattern appears anywhere in the text (any letter case) gives the sentence. Unknown
// texts, such as a procedure's own Spanish refusal, are shown unchanged; a failure that carries no
// text at all gets a general sentence rather than a programmer's rendering of the value.
const RULES: ReadonlyArray<readonly [RegExp, string]> = [
  [/Invalid login credentials/i, 'Correo o contraseña incorrectos.'],
  [/Email not confirmed/i, 'Debes confirmar tu correo antes de iniciar sesión. Revisa tu bandeja de entrada.'],
  [/User already registered/i, 'Ya existe una cuenta con este correo.'],
  [/Password should be at least/i, 'La contraseña debe tener al menos 10 caracteres.'],
  [/Password should contain/i, 'La contraseña debe incluir mayúsculas, minúsculas y números.'],
  [/rate limit|too many/i, 'Demasiados intentos. Espera unos minutos e inténtalo de nuevo.'],
  [/video_budget_free/i, 'Supera el plan gratuito de LiveKit (máx. 5.000 minutos y 50 GB al mes).'],
  [/storage_budget_free/i, 'Supera el plan gratuito de Supabase (máx. 1 GB de almacenamiento y 5 GB de descargas al mes).'],
  [/violates check constraint/i, 'Algún valor está fuera del rango permitido.'],
  // Before the general duplicate rule: a taken company identifier gets its own sentence.
  [/duplicate key value.*slug/i, 'Ese identificador de empresa ya está en uso.'],
  [/duplicate key/i, 'Ya existe un registro con esos datos.'],
  [/row-level security|permission denied|42501/i, 'No tienes permiso para realizar esta acción.'],
  [/Failed to fetch|NetworkError|Load failed/i, 'Sin conexión con el servidor. Revisa tu conexión a internet.'],
  [/JWT expired/i, 'Tu sesión expiró. Vuelve a iniciar sesión.'],
];

const UNKNOWN_ERROR = 'Ocurrió un error inesperado. Inténtalo de nuevo.';

function messageOf(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error && typeof error === 'object' && 'message' in error) {
    const message = (error as { message: unknown }).message;
    if (typeof message === 'string') return message;
  }
  return '';
}

export function friendlyError(error: unknown): string {
  const text = messageOf(error);
  if (text.trim() === '') return UNKNOWN_ERROR;
  for (const [pattern, sentence] of RULES) {
    if (pattern.test(text)) return sentence;
  }
  return text;
}
