// Links of the `kavix:` scheme, read without acting on them: what each one asks for.

export type LinkRequest =
  | { kind: 'auth'; code: string; recovery: boolean }
  | { kind: 'auth-error'; message: string }
  | { kind: 'invite'; token: string }
  | { kind: 'meeting'; code: string };

export type LinkReading = LinkRequest | { kind: 'malformed' };

// What a user is told of a link that cannot be used; nothing is done with it.
export const MALFORMED_LINK = 'No se pudo abrir el enlace: no es un enlace válido de KAVIX o le falta información.';

export const LINK_TARGETS = ['auth-callback', 'invite', 'reunion'] as const;

// The target is the host, or, with none, the path without its leading slashes, lower-cased, so that
// "kavix://INVITE?..." and "kavix:invite?..." name the same one. Parameters are the query, or the
// fragment read as a query when there is no query.
export function readDeepLink(text: string): LinkReading {
  let url: URL;
  try {
    url = new URL(text.trim());
  } catch {
    return { kind: 'malformed' };
  }
  if (url.protocol !== 'kavix:') return { kind: 'malformed' };
  const target = (url.host || url.pathname.replace(/^\/+/, '')).toLowerCase().replace(/\/+$/, '');
  const params = new URLSearchParams(url.search.length > 1 ? url.search : url.hash.replace(/^#/, ''));
  const param = (name: string) => (params.get(name) ?? '').trim();

  switch (target) {
    case 'auth-callback': {
      const problem = params.get('error_description');
      if (problem) return { kind: 'auth-error', message: problem };
      const code = param('code');
      if (!code) return { kind: 'malformed' };
      return { kind: 'auth', code, recovery: params.get('type') === 'recovery' || text.includes('recovery') };
    }
    case 'invite': {
      const token = param('token');
      return token ? { kind: 'invite', token } : { kind: 'malformed' };
    }
    case 'reunion': {
      // The meeting code goes on as written: its letter case and format are the backend's to judge.
      const code = params.get('codigo') ?? '';
      return code.trim() ? { kind: 'meeting', code } : { kind: 'malformed' };
    }
    default:
      return { kind: 'malformed' };
  }
}
