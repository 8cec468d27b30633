import { afterEach, describe, expect, it, vi } from 'vitest';
import { GUEST_SITE_URL } from '../guestSite';
import type { FakeQuery } from '@ui/foundation/src/testing/fakeClient';
import { MeetingsFakeClient } from '../testing/fakeClient';
import type { MeetingGuest } from '../types';
import {
  APP_LINK_COPIED,
  LINK_COPIED,
  copyMeetingLink,
  decideGuest,
  ensureGuestLink,
  guestLinkExpiresAt,
  guestWebLink,
  invitationText,
  isGuestInCall,
  mailShareUrl,
  whatsappShareUrl,
} from './guests';

const NOW = Date.parse('2026-03-10T12:00:00.000Z');
const CODE = '0123456789abcdef0123';

// A client whose active link expires `expiresIn` ms after NOW (none when null); creating a link
// answers `created` or the refusal.
function linkClient(expiresIn: number | null, create: { token: string } | { error: { message: string } }) {
  return new MeetingsFakeClient((q: FakeQuery) => {
    if (q.table === 'meeting_guest_links')
      return {
        data: expiresIn === null ? null : { token: 'old', expires_at: new Date(NOW + expiresIn).toISOString() },
      };
    if (q.table === 'create_guest_link') return 'error' in create ? { error: create.error } : { data: create };
    return { data: null };
  });
}

describe('ensureGuestLink', () => {
  it.each([
    ['no link', null, 'new'],
    ['a link expiring within 30 s', 30_000, 'new'],
    ['a link expiring in exactly a minute', 60_000, 'new'],
    ['a link valid for two more minutes', 120_000, 'old'],
  ])('with %s gives the %s link', async (_what, expiresIn, which) => {
    const fake = linkClient(expiresIn, { token: 'new' });
    expect(await ensureGuestLink(fake.client, 'm1', () => NOW)).toBe(`${GUEST_SITE_URL}/join/#${which}`);
    const read = fake.queries.find((q) => q.op === 'select')!;
    expect(read).toMatchObject({
      table: 'meeting_guest_links',
      columns: 'token,expires_at',
      filters: { meeting_id: 'm1', 'revoked_at is': null },
    });
    expect(fake.writes().map((q) => [q.table, q.values])).toEqual(
      which === 'new'
        ? [
            [
              'create_guest_link',
              { p_meeting: 'm1', p_require_approval: true, p_require_email: false, p_expires_at: null },
            ],
          ]
        : [],
    );
  });

  it("throws the backend's refusal", async () => {
    const fake = linkClient(null, { error: { message: 'No puedes crear enlaces para invitados en esta reunión.' } });
    await expect(ensureGuestLink(fake.client, 'm1', () => NOW)).rejects.toMatchObject({
      message: 'No puedes crear enlaces para invitados en esta reunión.',
    });
  });
});

describe('copyMeetingLink', () => {
  const original = Object.getOwnPropertyDescriptor(navigator, 'clipboard');
  afterEach(() => {
    if (original) Object.defineProperty(navigator, 'clipboard', original);
    else delete (navigator as { clipboard?: unknown }).clipboard;
    vi.useRealTimers();
  });
  // A clipboard that refuses the writes whose number is in `refused` (1-based).
  function clipboard(refused: number[]) {
    const written: string[] = [];
    let n = 0;
    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: {
        writeText: async (text: string) => {
          n += 1;
          if (refused.includes(n)) throw new Error('denied');
          written.push(text);
        },
      },
    });
    return written;
  }

  it.each([
    ['an administrator', { token: 'tok' }, [], [`${GUEST_SITE_URL}/join/#tok`], [LINK_COPIED]],
    [
      'a member who may not make guest links',
      { error: { message: 'permission denied' } },
      [],
      [`kavix://reunion?codigo=${CODE}`],
      [APP_LINK_COPIED],
    ],
    ['a refused first write', { token: 'tok' }, [1], [`kavix://reunion?codigo=${CODE}`], [APP_LINK_COPIED]],
  ])('copies for %s', async (_who, create, refused, written, toasts) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(NOW);
    const copied = clipboard(refused);
    const toast = vi.fn();
    await copyMeetingLink(linkClient(null, create).client, 'm1', CODE, toast);
    expect(copied).toEqual(written);
    expect(toast.mock.calls.map((c) => c[0])).toEqual(toasts);
  });

  it('says so when even the app link cannot be copied', async () => {
    clipboard([1, 2]);
    const toast = vi.fn();
    await copyMeetingLink(linkClient(null, { token: 'tok' }).client, 'm1', CODE, toast);
    expect(toast.mock.calls).toEqual([['No se pudo copiar el enlace.', 'danger']]);
  });
});

describe('decideGuest', () => {
  const guest = { id: 'g1' } as MeetingGuest;

  it.each([
    ['admit', false],
    ['reject', false],
    ['remove', true],
  ] as const)('%s calls decide_guest; the media room is asked to remove only for remove', async (action, removes) => {
    const fake = new MeetingsFakeClient(() => ({ data: null }));
    await decideGuest(fake.client, 'm1', guest, action);
    expect(fake.writes().map((q) => [q.table, q.values])).toEqual([
      ['decide_guest', { p_guest: 'g1', p_action: action }],
    ]);
    expect(fake.invocations).toEqual(
      removes ? [{ name: 'livekit-token', body: { meeting_id: 'm1', action: 'remove', identity: 'guest-g1' } }] : [],
    );
  });

  it("ignores the media room's failure to remove the expelled guest", async () => {
    const fake = new MeetingsFakeClient(
      () => ({}),
      () => ({ error: { name: 'FunctionsHttpError', context: new Response('{}', { status: 404 }) } }),
    );
    await expect(decideGuest(fake.client, 'm1', guest, 'remove')).resolves.toBeUndefined();
  });

  it('throws the refusal of a decision with its code and asks the media room nothing', async () => {
    const fake = new MeetingsFakeClient((q) =>
      q.op === 'rpc' ? { error: { code: '42501', message: 'permission denied for function decide_guest' } } : {},
    );
    await expect(decideGuest(fake.client, 'm1', guest, 'remove')).rejects.toMatchObject({ code: '42501' });
    expect(fake.invocations).toEqual([]);
  });
});

describe('guest helpers', () => {
  const admitted = (lastSeen: number | null, status: MeetingGuest['status'] = 'admitted') =>
    ({ status, last_seen_at: lastSeen === null ? null : new Date(NOW - lastSeen).toISOString() }) as MeetingGuest;

  it.each([
    ['admitted, seen 2 minutes ago', admitted(120_000), true],
    ['admitted, seen 3 minutes ago', admitted(180_000), false],
    ['admitted, never seen', admitted(null), false],
    ['removed, seen just now', admitted(1_000, 'removed'), false],
  ])('a guest %s is in the call: %s', (_what, guest, inCall) => {
    expect(isGuestInCall(guest, NOW)).toBe(inCall);
  });

  it.each([
    ['default', null],
    ['24', '2026-03-11T12:00:00.000Z'],
    ['168', '2026-03-17T12:00:00.000Z'],
    ['720', '2026-04-09T12:00:00.000Z'],
  ] as const)('the expiry %s sends %s', (choice, sent) => {
    expect(guestLinkExpiresAt(choice, NOW)).toBe(sent);
  });

  it('write the web link, the invitation and its share links with the text encoded', () => {
    const link = guestWebLink('a-b_C');
    expect(link).toBe(`${GUEST_SITE_URL}/join/#a-b_C`);
    expect(GUEST_SITE_URL).not.toMatch(/\/$/);
    const text = invitationText('Plan & metas', link);
    expect(text).toBe(
      `Te invito a la reunión «Plan & metas» en KAVIX Vazedurur. Entra desde tu navegador, sin instalar nada: ${link}`,
    );
    const wa = new URL(whatsappShareUrl(text));
    expect(wa.searchParams.get('text')).toBe(text);
    expect(wa.search).not.toContain('&metas');
    const mail = mailShareUrl('Plan & metas', text);
    expect(mail.startsWith('mailto:?subject=')).toBe(true);
    const params = new URLSearchParams(mail.slice('mailto:?'.length));
    expect(params.get('subject')).toBe('Invitación: Plan & metas');
    expect(params.get('body')).toBe(text);
  });
});
