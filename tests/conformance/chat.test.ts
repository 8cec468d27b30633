// Chat: who reads and writes conversations, members, messages and reactions, the procedures that
// make and join conversations, read marks and unread counts, and the private topic `conv:`; every
// refusal is checked by the code the backend answers.
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { randomUUID } from 'node:crypto';
import type { SupabaseClient } from '@supabase/supabase-js';
import { newClient, signedInUser, type TestUser, addMembership, newCompany } from './support';
import { closeAll, refused, subscribed, waitFor } from './realtime-support';

const service = newClient('service');
const person = (): Promise<TestUser> => signedInUser('chat', service);

const companyOf = (owner: TestUser): Promise<string> => newCompany(owner, 'chat');

const join = (user: TestUser, org: string, key = 'worker'): Promise<string> => addMembership(service, user, org, key);

async function rpcId(user: TestUser, name: string, args: Record<string, unknown>): Promise<string> {
  const { data, error } = await user.client.rpc(name, args);
  if (error) throw error;
  return data as string;
}

async function send(user: TestUser, conv: string, org: string, fields: Record<string, unknown> = {}) {
  return user.client
    .from('messages')
    .insert({
      id: randomUUID(),
      org_id: org,
      conversation_id: conv,
      sender_id: user.id,
      body: 'Hola',
      parent_id: null,
      attachments: [],
      mentions: [],
      ...fields,
    })
    .select()
    .single();
}

// owner, ana and beto are members of the company; guest is a guest there; outsider owns another.
let owner: TestUser, ana: TestUser, beto: TestUser, guest: TestUser, outsider: TestUser;
let org: string, otherOrg: string;
let dm: string, group: string, channel: string;

beforeAll(async () => {
  [owner, ana, beto, guest, outsider] = await Promise.all([person(), person(), person(), person(), person()]);
  [org, otherOrg] = await Promise.all([companyOf(owner), companyOf(outsider)]);
  await Promise.all([join(ana, org), join(beto, org), join(guest, org, 'guest')]);
  dm = await rpcId(ana, 'get_or_create_dm', { p_org: org, p_other: beto.id });
  group = await rpcId(ana, 'create_conversation', { p_org: org, p_kind: 'group', p_name: null, p_members: [beto.id] });
  channel = await rpcId(ana, 'create_conversation', {
    p_org: org,
    p_kind: 'public',
    p_name: 'proyecto-andes',
    p_members: [],
    p_unit: null,
    p_topic: 'Rutas',
  });
});

const clients: SupabaseClient[] = [];
afterEach(async () => {
  await closeAll(...clients.splice(0));
});

describe('direct conversations', () => {
  it('exist once per pair: both people get the same one back', async () => {
    expect(await rpcId(ana, 'get_or_create_dm', { p_org: org, p_other: beto.id })).toBe(dm);
    expect(await rpcId(beto, 'get_or_create_dm', { p_org: org, p_other: ana.id })).toBe(dm);
    const parallel = await Promise.all(
      [0, 1, 2].map(() => rpcId(owner, 'get_or_create_dm', { p_org: org, p_other: guest.id })),
    );
    expect(new Set(parallel).size).toBe(1);
    const members = await ana.client.from('conversation_members').select('user_id,role').eq('conversation_id', dm);
    expect(members.data!.map((m) => m.user_id).sort()).toEqual([ana.id, beto.id].sort());
  });

  it.each([
    ['with oneself', () => ana, () => ana.id, '22023'],
    ['with someone of another company', () => ana, () => outsider.id, '22023'],
    ['in a company one does not belong to', () => outsider, () => ana.id, '42501'],
  ])('is refused %s', async (_what, who, other, code) => {
    const { error } = await who().client.rpc('get_or_create_dm', { p_org: org, p_other: other() });
    expect(error?.code).toBe(code);
  });

  it('cannot be left or renamed', async () => {
    const left = await beto.client
      .from('conversation_members')
      .delete()
      .eq('conversation_id', dm)
      .eq('user_id', beto.id)
      .select();
    expect(left.data).toEqual([]);
    const renamed = await owner.client.from('conversations').update({ name: 'otro' }).eq('id', dm).select();
    expect(renamed.data).toEqual([]);
  });
});

describe('creating and joining conversations', () => {
  it.each([
    ['a group by a guest', () => guest, () => ({ p_kind: 'group', p_name: null, p_members: [] }), '42501'],
    [
      'a public channel by a guest',
      () => guest,
      () => ({ p_kind: 'public', p_name: 'avisos', p_members: [] }),
      '42501',
    ],
    [
      'a department channel without rights',
      () => beto,
      () => ({ p_kind: 'department', p_name: 'ventas', p_members: [], p_unit: randomUUID() }),
      '22023',
    ],
    ['a channel with a one-letter name', () => ana, () => ({ p_kind: 'private', p_name: 'x', p_members: [] }), '22023'],
    [
      'a private channel with someone of another company',
      () => ana,
      () => ({ p_kind: 'private', p_name: 'secreto', p_members: [outsider.id] }),
      '22023',
    ],
    [
      'a direct conversation through this procedure',
      () => ana,
      () => ({ p_kind: 'dm', p_name: null, p_members: [beto.id] }),
      '22023',
    ],
    [
      'anything in another company',
      () => outsider,
      () => ({ p_kind: 'group', p_name: null, p_members: [], p_org: org }),
      '42501',
    ],
  ])('refuses %s', async (_what, who, args, code) => {
    const { error } = await who().client.rpc('create_conversation', { p_org: org, ...args() });
    expect(error?.code).toBe(code);
  });

  it('makes the creator its owner and lets a member join a public channel, not a group', async () => {
    const members = await ana.client.from('conversation_members').select('user_id,role').eq('conversation_id', channel);
    expect(members.data).toEqual([{ user_id: ana.id, role: 'owner' }]);
    const intoGroup = await guest.client.rpc('join_conversation', { p_conv: group });
    expect(intoGroup.error?.code).toBe('42501');
    const fromOutside = await outsider.client.rpc('join_conversation', { p_conv: channel });
    expect(fromOutside.error?.code).toBe('42501');
    expect((await guest.client.rpc('join_conversation', { p_conv: channel })).error).toBeNull();
    const after = await ana.client.from('conversation_members').select('user_id').eq('conversation_id', channel);
    expect(after.data!.map((m) => m.user_id)).toContain(guest.id);
  });

  it('adds members only for those allowed, and only people of the company', async () => {
    const priv = await rpcId(ana, 'create_conversation', {
      p_org: org,
      p_kind: 'private',
      p_name: 'direccion',
      p_members: [beto.id],
    });
    expect((await beto.client.rpc('add_conversation_members', { p_conv: priv, p_users: [guest.id] })).error?.code).toBe(
      '42501',
    );
    expect(
      (await ana.client.rpc('add_conversation_members', { p_conv: priv, p_users: [outsider.id] })).error?.code,
    ).toBe('22023');
    expect((await ana.client.rpc('add_conversation_members', { p_conv: dm, p_users: [guest.id] })).error?.code).toBe(
      '42501',
    );
    expect((await ana.client.rpc('add_conversation_members', { p_conv: priv, p_users: [guest.id] })).error).toBeNull();
  });
});

describe('conversation and member rows', () => {
  it('are hidden from people of another company and from non-members of a group', async () => {
    for (const who of [outsider, guest]) {
      expect((await who.client.from('conversations').select('id').eq('id', group)).data).toEqual([]);
      expect(
        (await who.client.from('conversation_members').select('user_id').eq('conversation_id', group)).data,
      ).toEqual([]);
    }
    // A public channel is readable by every member of its company.
    expect((await beto.client.from('conversations').select('id').eq('id', channel)).data).toEqual([{ id: channel }]);
  });

  it('let a member change only their own mute flag, never their role or read mark', async () => {
    const muted = await beto.client
      .from('conversation_members')
      .update({ muted: true })
      .eq('conversation_id', group)
      .eq('user_id', beto.id)
      .select('muted');
    expect(muted.data).toEqual([{ muted: true }]);
    const others = await beto.client
      .from('conversation_members')
      .update({ muted: true })
      .eq('conversation_id', group)
      .eq('user_id', ana.id)
      .select();
    expect(others.data).toEqual([]);
    for (const change of [{ role: 'owner' }, { last_read_at: new Date().toISOString() }]) {
      const { error } = await beto.client
        .from('conversation_members')
        .update(change)
        .eq('conversation_id', group)
        .eq('user_id', beto.id);
      expect(error?.code).toBe('42501');
    }
    await beto.client
      .from('conversation_members')
      .update({ muted: false })
      .eq('conversation_id', group)
      .eq('user_id', beto.id);
  });

  it('let moderators rename and archive a channel, refuse an empty name, and others change nothing', async () => {
    const plain = await beto.client.from('conversations').update({ topic: 'Otro' }).eq('id', channel).select();
    expect(plain.data).toEqual([]);
    const empty = await ana.client.from('conversations').update({ name: '' }).eq('id', channel);
    expect(empty.error?.code).toBe('23514');
    const topic = await ana.client
      .from('conversations')
      .update({ topic: 'Entregas' })
      .eq('id', channel)
      .select('topic');
    expect(topic.data).toEqual([{ topic: 'Entregas' }]);
    const inserted = await ana.client.from('conversations').insert({ org_id: org, kind: 'public', name: 'nuevo' });
    expect(inserted.error?.code).toBe('42501');
  });
  it('let a member leave and a moderator remove others, not the other way round', async () => {
    const conv = await rpcId(ana, 'create_conversation', {
      p_org: org,
      p_kind: 'group',
      p_name: 'Salidas',
      p_members: [beto.id, owner.id],
    });
    const byMember = await beto.client
      .from('conversation_members')
      .delete()
      .eq('conversation_id', conv)
      .eq('user_id', owner.id)
      .select();
    expect(byMember.data).toEqual([]);
    const byOwner = await ana.client
      .from('conversation_members')
      .delete()
      .eq('conversation_id', conv)
      .eq('user_id', owner.id)
      .select('user_id');
    expect(byOwner.data).toEqual([{ user_id: owner.id }]);
    const left = await beto.client
      .from('conversation_members')
      .delete()
      .eq('conversation_id', conv)
      .eq('user_id', beto.id)
      .select('user_id');
    expect(left.data).toEqual([{ user_id: beto.id }]);
    expect((await beto.client.from('messages').select('id').eq('conversation_id', conv)).data).toEqual([]);
    expect((await send(beto, conv, org)).error?.code).toBe('42501');
  });

  it("keep an archived conversation's history but take it off the list and refuse new messages", async () => {
    const conv = await rpcId(ana, 'create_conversation', {
      p_org: org,
      p_kind: 'private',
      p_name: 'archivo',
      p_members: [beto.id],
    });
    const { data: m } = await send(ana, conv, org, { body: 'Historial' });
    expect(
      (await ana.client.from('conversations').update({ is_archived: true }).eq('id', conv).select('is_archived')).data,
    ).toEqual([{ is_archived: true }]);
    expect(
      ((await beto.client.rpc('my_conversations', { p_org: org })).data as { id: string }[]).map((r) => r.id),
    ).not.toContain(conv);
    expect((await beto.client.from('messages').select('id').eq('conversation_id', conv)).data).toEqual([{ id: m.id }]);
    expect((await send(beto, conv, org)).error?.code).toBe('42501');
  });
});

describe('messages', () => {
  it("are written only in the caller's own name", async () => {
    const { error } = await send(ana, group, org, { sender_id: beto.id });
    expect(error?.code).toBe('42501');
  });

  it.each([
    ['someone of another company', () => outsider, () => group, '42501'],
    ['a non-member of a group', () => guest, () => group, '42501'],
  ])('are refused from %s', async (_what, who, conv, code) => {
    const { error } = await send(who(), conv(), org);
    expect(error?.code).toBe(code);
  });

  it("refuse a company that is not the conversation's and an empty body", async () => {
    expect((await send(ana, group, otherOrg)).error?.code).toBe('22023');
    expect((await send(ana, group, org, { body: '   ' })).error?.code).toBe('22023');
  });

  it("keep the client's id, take the server's time and keep only mentions of people who may read", async () => {
    const id = randomUUID();
    const { data, error } = await send(ana, group, org, {
      id,
      body: '@Beto @Invitado @Fuera',
      mentions: [beto.id, guest.id, outsider.id, ana.id],
    });
    expect(error).toBeNull();
    expect(data.id).toBe(id);
    expect(data.sender_id).toBe(ana.id);
    expect(Math.abs(Date.parse(data.created_at) - Date.now())).toBeLessThan(60_000);
    expect(data.mentions).toEqual([beto.id]);
    // The time is not the client's to choose.
    expect((await send(ana, group, org, { created_at: '2000-01-01T00:00:00Z' })).error?.code).toBe('42501');
    const notified = await beto.client.from('notifications').select('kind,link').eq('kind', 'mention');
    expect(notified.data!.map((n) => n.link.message_id)).toContain(id);
  });

  it('notify the other person of a direct conversation', async () => {
    const { data } = await send(ana, dm, org, { body: 'Un mensaje directo' });
    const got = await beto.client.from('notifications').select('kind,body,link').eq('kind', 'dm');
    expect(got.data!.find((n) => n.link.message_id === data.id)?.body).toBe('Un mensaje directo');
  });

  it('carry only attachments the sender uploaded to that conversation, described by the file record', async () => {
    const file = async (uploader: TestUser, conv: string, company = org) => {
      const id = randomUUID();
      const { error } = await service.from('files').insert({
        id,
        org_id: company,
        name: 'plan.pdf',
        storage_path: `${company}/${id}`,
        mime_type: 'application/pdf',
        size_bytes: 1234,
        status: 'ready',
        visibility: 'conversation',
        uploaded_by: uploader.id,
        conversation_id: conv,
      });
      if (error) throw error;
      return id;
    };
    const mine = await file(ana, group);
    const betos = await file(beto, group);
    const elsewhere = await file(ana, channel);
    // Counted against another company's quota, though it names this conversation.
    const foreign = await file(ana, group, otherOrg);
    for (const id of [betos, elsewhere, foreign, randomUUID()]) {
      const { error } = await send(ana, group, org, {
        attachments: [{ file_id: id, name: 'x', size: 1, mime: 'text/plain', path: 'otra/ruta' }],
      });
      expect(error?.code).toBe('42501');
    }
    const ok = await send(ana, group, org, {
      body: '',
      attachments: [{ file_id: mine, name: 'falso.exe', size: 1, mime: 'x', path: 'otra/ruta' }],
    });
    expect(ok.error).toBeNull();
    expect(ok.data.attachments).toEqual([
      { file_id: mine, name: 'plan.pdf', size: 1234, mime: 'application/pdf', path: `${org}/${mine}` },
    ]);
    // The attachment is readable by the conversation's members, not by others.
    expect((await beto.client.from('files').select('id').eq('id', mine)).data).toEqual([{ id: mine }]);
    expect((await guest.client.from('files').select('id').eq('id', mine)).data).toEqual([]);
  });

  it('reserve attachments only in the company of their conversation', async () => {
    const second = await companyOf(owner);
    const reserve = (company: string) =>
      owner.client.rpc('reserve_file_upload', {
        p_org: company,
        p_name: 'plan.pdf',
        p_size: 10,
        p_mime: 'application/pdf',
        p_visibility: 'conversation',
        p_folder: null,
        p_unit: null,
        p_conversation: channel,
      });
    const foreign = await reserve(second);
    expect(foreign.error?.code).toBe('42501');
    expect(foreign.error?.message).toBe('No puedes adjuntar archivos en esta conversación.');
    const usage = await owner.client.rpc('storage_usage', { p_org: second });
    expect(usage.data).toMatchObject({ used: 0 });
    const own = await reserve(org);
    expect(own.error).toBeNull();
    expect(
      (await owner.client.rpc('purge_file', { p_file: (own.data as { file_id: string }).file_id })).error,
    ).toBeNull();
  });

  it('join a public channel for a company member who writes in it', async () => {
    const fresh = await rpcId(owner, 'create_conversation', {
      p_org: org,
      p_kind: 'public',
      p_name: 'general',
      p_members: [],
    });
    expect((await send(beto, fresh, org)).error).toBeNull();
    const members = await beto.client
      .from('conversation_members')
      .select('user_id')
      .eq('conversation_id', fresh)
      .eq('user_id', beto.id);
    expect(members.data).toEqual([{ user_id: beto.id }]);
  });

  it("are edited only by their sender, with the server's edit stamp", async () => {
    const { data: m } = await send(ana, group, org, { body: 'Primera versión' });
    const byOther = await beto.client.from('messages').update({ body: 'Cambiado' }).eq('id', m.id).select();
    expect(byOther.data).toEqual([]);
    const edited = await ana.client
      .from('messages')
      .update({ body: 'Segunda versión' })
      .eq('id', m.id)
      .select('body,edited_at')
      .single();
    expect(edited.data!.body).toBe('Segunda versión');
    expect(edited.data!.edited_at).not.toBeNull();
    const moved = await ana.client.from('messages').update({ conversation_id: dm }).eq('id', m.id);
    expect(moved.error?.code).toBe('42501');
  });

  it('are deleted by their sender or a moderator, which blanks them for everyone', async () => {
    const { data: m } = await send(ana, channel, org, { body: 'Secreto', mentions: [beto.id] });
    const byMember = await beto.client
      .from('messages')
      .update({ deleted_at: new Date().toISOString() })
      .eq('id', m.id)
      .select();
    expect(byMember.data).toEqual([]);
    const byModerator = await owner.client
      .from('messages')
      .update({ deleted_at: '2000-01-01T00:00:00Z' })
      .eq('id', m.id)
      .select('body,mentions,attachments,deleted_at')
      .single();
    expect(byModerator.error).toBeNull();
    expect(byModerator.data).toMatchObject({ body: '', mentions: [], attachments: [] });
    expect(Date.parse(byModerator.data!.deleted_at!)).toBeGreaterThan(Date.parse('2020-01-01'));
    const again = await ana.client.from('messages').update({ body: 'Otra vez' }).eq('id', m.id);
    expect(again.error?.code).toBe('22023');
  });

  it("are never read outside the conversation's readers", async () => {
    const { data: m } = await send(ana, group, org, { body: 'Solo el grupo' });
    for (const who of [outsider, guest]) {
      expect((await who.client.from('messages').select('id').eq('id', m.id)).data).toEqual([]);
    }
    expect((await beto.client.from('messages').select('id').eq('id', m.id)).data).toEqual([{ id: m.id }]);
  });

  it('are not read by a member of the group whose access to the company is suspended', async () => {
    const paused = await person();
    const membership = await join(paused, org);
    const conv = await rpcId(ana, 'create_conversation', {
      p_org: org,
      p_kind: 'group',
      p_name: 'Con pausa',
      p_members: [paused.id],
    });
    const { data: m } = await send(ana, conv, org, { body: 'Para el grupo' });
    const read = async () => (await paused.client.from('messages').select('id').eq('conversation_id', conv)).data;
    expect(await read()).toEqual([{ id: m.id }]);
    expect((await service.from('memberships').update({ status: 'suspended' }).eq('id', membership)).error).toBeNull();
    expect(await read()).toEqual([]);
    expect((await send(ana, conv, org, { body: 'Después' })).error).toBeNull();
    expect(await read()).toEqual([]);
  });
});

describe('reactions', () => {
  it('are added by readers in their own name, once, and removed only by their author', async () => {
    const { data: m } = await send(ana, group, org);
    const row = (who: TestUser, extra: Record<string, unknown> = {}) =>
      who.client
        .from('message_reactions')
        .insert({ message_id: m.id, user_id: who.id, emoji: '👍', org_id: org, conversation_id: group, ...extra });
    expect((await row(beto)).error).toBeNull();
    expect((await row(beto)).error?.code).toBe('23505');
    expect((await row(ana, { user_id: beto.id, emoji: '🎉' })).error?.code).toBe('42501');
    expect((await row(guest)).error?.code).toBe('42501');
    expect((await row(ana, { conversation_id: channel })).error?.code).toBe('22023');
    const byOther = await ana.client
      .from('message_reactions')
      .delete()
      .eq('message_id', m.id)
      .eq('user_id', beto.id)
      .select();
    expect(byOther.data).toEqual([]);
    const own = await beto.client
      .from('message_reactions')
      .delete()
      .eq('message_id', m.id)
      .eq('user_id', beto.id)
      .eq('emoji', '👍')
      .select();
    expect(own.data).toHaveLength(1);
  });
});

describe('read marks and the conversation list', () => {
  it("count others' unread messages and clear them by updating the member row", async () => {
    const conv = await rpcId(ana, 'create_conversation', {
      p_org: org,
      p_kind: 'group',
      p_name: 'Lectura',
      p_members: [beto.id],
    });
    await send(ana, conv, org, { body: 'uno' });
    await send(ana, conv, org, { body: 'dos' });
    // A deleted message is no longer unread.
    const { data: gone } = await send(ana, conv, org, { body: 'tres' });
    const deleted = await ana.client
      .from('messages')
      .update({ deleted_at: new Date().toISOString() })
      .eq('id', gone.id);
    expect(deleted.error).toBeNull();
    const row = async () =>
      (
        (await beto.client.rpc('my_conversations', { p_org: org })).data as {
          id: string;
          unread: number;
          is_member: boolean;
        }[]
      ).find((r) => r.id === conv);
    expect((await row())?.unread).toBe(2);
    expect(
      (await ana.client.rpc('my_conversations', { p_org: org })).data.find((r: { id: string }) => r.id === conv).unread,
    ).toBe(0);
    expect((await beto.client.rpc('mark_conversation_read', { p_conv: conv })).error).toBeNull();
    expect((await row())?.unread).toBe(0);
    const member = await ana.client
      .from('conversation_members')
      .select('last_read_at')
      .eq('conversation_id', conv)
      .eq('user_id', beto.id)
      .single();
    expect(member.data!.last_read_at).not.toBeNull();
    // A non-member's read mark changes nothing and raises nothing.
    expect((await guest.client.rpc('mark_conversation_read', { p_conv: conv })).error).toBeNull();
  });

  it('list joinable public channels as non-member rows, the partner of a direct conversation, and nothing for outsiders', async () => {
    const rows = (await owner.client.rpc('my_conversations', { p_org: org })).data as {
      id: string;
      is_member: boolean;
      other_user_id: string | null;
      last_message_at: string | null;
    }[];
    expect(rows.find((r) => r.id === channel)?.is_member).toBe(false);
    expect(rows.find((r) => r.id === group)).toBeUndefined();
    expect(rows.every((r) => r.last_message_at !== null)).toBe(true);
    const anas = (await ana.client.rpc('my_conversations', { p_org: org })).data as {
      id: string;
      other_user_id: string | null;
    }[];
    expect(anas.find((r) => r.id === dm)?.other_user_id).toBe(beto.id);
    expect((await outsider.client.rpc('my_conversations', { p_org: org })).data).toEqual([]);
  });
});

describe('the private topic conv:<conversation id>', () => {
  const refusal = (topic: string) => `No autorizado: no tienes permiso para leer el canal ${topic}`;
  const realtimeAs = async (user: TestUser) => {
    await user.client.realtime.setAuth();
    clients.push(user.client);
    return user.client;
  };

  it('is joined by members and readers of a public channel, refused to everyone else', async () => {
    await subscribed((await realtimeAs(beto)).channel(`conv:${group}`, { config: { private: true } }));
    await subscribed((await realtimeAs(owner)).channel(`conv:${channel}`, { config: { private: true } }));
    for (const [who, topic] of [
      [guest, `conv:${group}`],
      [outsider, `conv:${dm}`],
      [beto, 'conv:no-es-un-id'],
    ] as const) {
      expect(await refused((await realtimeAs(who)).channel(topic, { config: { private: true } }))).toBe(refusal(topic));
    }
  });

  it('delivers a new message to a member, and its rows to no one who may not read them', async () => {
    const seen: string[] = [];
    const peeked: string[] = [];
    const ch = (await realtimeAs(beto))
      .channel(`conv:${group}`, { config: { private: true } })
      .on(
        'postgres_changes',
        { event: 'INSERT', schema: 'public', table: 'messages', filter: `conversation_id=eq.${group}` },
        (p: { new: { id: string } }) => seen.push(p.new.id),
      );
    await subscribed(ch);
    const spy = (await realtimeAs(guest))
      .channel(`convlist:${org}`)
      .on(
        'postgres_changes',
        { event: 'INSERT', schema: 'public', table: 'messages', filter: `org_id=eq.${org}` },
        (p: { new: { id: string } }) => peeked.push(p.new.id),
      );
    await subscribed(spy);
    const { data } = await send(ana, group, org, { body: 'En vivo' });
    await waitFor(() => seen.includes(data.id), 10_000);
    // A later message of the public channel reaches the guest; the group's, sent before it, did not.
    const { data: open } = await send(ana, channel, org, { body: 'Para todos' });
    await waitFor(() => peeked.includes(open.id), 10_000);
    expect(peeked).not.toContain(data.id);
  });
});
