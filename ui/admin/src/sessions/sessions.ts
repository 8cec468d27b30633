// Login sessions: the device text of a user agent, the viewer's current session, who may act on
// whose sessions, and the list grouped by person.

export interface SessionInfo {
  id: string;
  user_id: string;
  user_agent: string | null;
  ip: string | null;
  created_at: string;
  last_active: string;
}

// The word by which the desktop shell's web view names itself in its user agent.
export const SHELL_MARKER = 'QtWebEngine';

export function describeUserAgent(ua: string | null | undefined): string {
  if (!ua) return 'Dispositivo desconocido';
  let system: string | null = null;
  if (ua.includes('Mac OS X') || ua.includes('Macintosh')) system = 'macOS';
  else if (ua.includes('Windows')) system = 'Windows';
  else if (ua.includes('iPhone') || ua.includes('iPad')) system = 'iOS';
  else if (ua.includes('Android')) system = 'Android';
  else if (ua.includes('Linux')) system = 'Linux';
  const lower = ua.toLowerCase();
  let client: string;
  if (lower.includes('kavix') || lower.includes(SHELL_MARKER.toLowerCase())) client = 'App KAVIX';
  else if (ua.includes('Edg/')) client = 'Edge';
  else if (ua.includes('Chrome/')) client = 'Chrome';
  else if (ua.includes('Firefox/')) client = 'Firefox';
  else if (ua.includes('Safari/')) client = 'Safari';
  else if (lower.includes('node') || lower.includes('undici')) client = 'Script / API';
  else client = 'Navegador';
  return system ? `${client} · ${system}` : client;
}

// The `session_id` claim of an access token, or null when the token cannot be read.
export function currentSessionId(accessToken: string | null | undefined): string | null {
  try {
    const part = accessToken?.split('.')[1];
    if (!part) return null;
    const base64 = part
      .replace(/-/g, '+')
      .replace(/_/g, '/')
      .padEnd(Math.ceil(part.length / 4) * 4, '=');
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const claims = JSON.parse(new TextDecoder().decode(bytes)) as { session_id?: unknown };
    return typeof claims.session_id === 'string' ? claims.session_id : null;
  } catch {
    return null;
  }
}

// `personRank` is the person's role rank from the directory, or undefined when not listed there.
export function mayActOnSessions(viewerId: string, viewerRank: number, personId: string, personRank?: number): boolean {
  return personId === viewerId || viewerRank >= 100 || (personRank ?? 100) < viewerRank;
}

export function groupSessions(rows: readonly SessionInfo[]): { userId: string; sessions: SessionInfo[] }[] {
  const groups = new Map<string, SessionInfo[]>();
  for (const row of rows) {
    const list = groups.get(row.user_id);
    if (list) list.push(row);
    else groups.set(row.user_id, [row]);
  }
  return [...groups].map(([userId, sessions]) => ({ userId, sessions }));
}
