// Login sessions: device texts, the current session from the token, who may act and the grouping.
import { describe, expect, it } from 'vitest';
import { currentSessionId, describeUserAgent, groupSessions, mayActOnSessions, type SessionInfo } from './sessions';

const CHROME_WIN =
  'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36';

describe('describeUserAgent', () => {
  it.each([
    [`${CHROME_WIN} Edg/120.0`, 'Edge · Windows'],
    ['Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 Chrome/120.0 Mobile Safari/537.36', 'Chrome · Android'],
    [
      'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 Version/17.0 Safari/605.1.15',
      'Safari · macOS',
    ],
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) Safari/604.1', 'Safari · macOS'],
    ['Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0', 'Firefox · Linux'],
    ['Mozilla/5.0 (X11; Linux x86_64) QtWebEngine/6.4.2 Chrome/102.0 Safari/537.36', 'App KAVIX · Linux'],
    [`KAVIX/2.0 ${CHROME_WIN}`, 'App KAVIX · Windows'],
    ['undici', 'Script / API'],
    ['node-fetch/1.0', 'Script / API'],
    ['curl/8.0', 'Navegador'],
    ['', 'Dispositivo desconocido'],
    [null, 'Dispositivo desconocido'],
  ])('%j reads %j', (ua, text) => {
    expect(describeUserAgent(ua)).toBe(text);
  });
});

const token = (payload: unknown) => `x.${Buffer.from(JSON.stringify(payload)).toString('base64url')}.sig`;

describe('currentSessionId', () => {
  it('reads the session_id claim of a base64url payload', () => {
    // "ñ" and "?" in the payload give base64url's own characters.
    expect(currentSessionId(token({ session_id: 's-1', name: 'ñ??>' }))).toBe('s-1');
  });

  it.each([[undefined], [''], ['x'], ['x.%%%.y'], [token({})], [token({ session_id: 5 })]])('%j has none', (t) => {
    expect(currentSessionId(t)).toBeNull();
  });
});

describe('mayActOnSessions', () => {
  it.each([
    // viewer rank, person, person rank, may
    [40, 'other', 39, true],
    [40, 'other', 40, false],
    [40, 'other', 60, false],
    [40, 'other', undefined, false],
    [40, 'me', 40, true],
    [100, 'other', 100, true],
    [100, 'other', undefined, true],
  ])('a viewer of rank %i on %s of rank %s: %s', (rank, person, personRank, may) => {
    expect(mayActOnSessions('me', rank, person, personRank)).toBe(may);
  });
});

it('groups sessions by person in first-seen order, keeping each group in order', () => {
  const row = (id: string, user_id: string): SessionInfo => ({
    id,
    user_id,
    user_agent: '',
    ip: '',
    created_at: '2026-01-01T00:00:00Z',
    last_active: '2026-01-01T00:00:00Z',
  });
  const groups = groupSessions([row('1', 'b'), row('2', 'a'), row('3', 'b')]);
  expect(groups.map((g) => [g.userId, g.sessions.map((s) => s.id)])).toEqual([
    ['b', ['1', '3']],
    ['a', ['2']],
  ]);
});
