// Support requests through the client: who opens, reads, answers and moves them (each refusal by its
// code), what the server keeps on its own (first message, staff mark, update time, audit, notices),
// and the live channels of both sides, delivered to the right people only.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { RealtimeChannel, SupabaseClient } from '@supabase/supabase-js';
import { addMembership, newClient, newCompany, signedInUser, type TestUser } from './support';
import { closeAll, refused, roundTrip, subscribed, waitFor } from './realtime-support';

const service = newClient('service');
const user = (): Promise<TestUser> => signedInUser('sup', service);

// Company A: its owner (who manages it), two workers; company B: its owner; staff: a platform
// administrator who works in company B (so that notices, which belong to a company, reach them).
let ownerA: TestUser, workerA: TestUser, colleagueA: TestUser, ownerB: TestUser, staff: TestUser;
let orgA: string, orgB: string;

beforeAll(async () => {
  [ownerA, workerA, colleagueA, ownerB, staff] = await Promise.all([user(), user(), user(), user(), user()]);
  [orgA, orgB] = await Promise.all([newCompany(ownerA, 'sup'), newCompany(ownerB, 'sup')]);
  await addMembership(service, workerA, orgA);
  await addMembership(service, colleagueA, orgA);
  await addMembership(service, staff, orgB);
  await Promise.all(
    [ownerA, workerA, colleagueA, ownerB, staff].map((u, i) =>
      service
        .from('profiles')
        .update({ full_name: `Persona ${i}` })
        .eq('id', u.id),
    ),
  );
  const made = await service.from('platform_admins').insert({ user_id: staff.id });
  if (made.error) throw made.error;
});

afterAll(async () => {
  await service.from('platform_admins').delete().eq('user_id', staff.id);
});

const clients: SupabaseClient[] = [];
afterEach(async () => {
  await closeAll(...clients.splice(0));
});

async function realtimeAs(u: TestUser): Promise<SupabaseClient> {
  await u.client.realtime.setAuth();
  clients.push(u.client);
  return u.client;
}

async function open(by: TestUser, org: string, subject = 'No puedo subir archivos', body = 'Sale un error.') {
  const { data, error } = await by.client.rpc('create_support_ticket', {
    p_org: org,
    p_subject: subject,
    p_body: body,
    p_priority: 'high',
  });
  if (error) throw error;
  return data as string;
}

const ids = (rows: { id: string }[] | null) => (rows ?? []).map((r) => r.id);

describe('opening a request', () => {
  it('stores the request open with its description as the first message, audited and seen by the staff', async () => {
    const id = await open(workerA, orgA, '  Pantalla en blanco  ', '  Al abrir el chat.\nSiempre.  ');

    const ticket = await workerA.client.from('support_tickets').select('*').eq('id', id).single();
    expect(ticket.error).toBeNull();
    expect(ticket.data).toMatchObject({
      org_id: orgA,
      subject: 'Pantalla en blanco',
      status: 'open',
      priority: 'high',
      created_by: workerA.id,
    });
    const messages = await workerA.client.from('support_messages').select('*').eq('ticket_id', id);
    expect(messages.data).toEqual([
      expect.objectContaining({ author_id: workerA.id, is_staff: false, body: 'Al abrir el chat.\nSiempre.' }),
    ]);

    const audit = await service.from('audit_logs').select('action,actor_id,org_id,metadata,scope').eq('target_id', id);
    expect(audit.data).toEqual([
      {
        action: 'support.opened',
        actor_id: workerA.id,
        org_id: orgA,
        metadata: { subject: 'Pantalla en blanco' },
        scope: null,
      },
    ]);

    // The staff read it with the company's name and the author's name embedded.
    const inbox = await staff.client
      .from('support_tickets')
      .select('id,subject,status,priority,created_at,updated_at,created_by,org:organizations(trade_name)')
      .eq('id', id)
      .maybeSingle();
    expect(inbox.data).toMatchObject({ id, org: { trade_name: expect.stringMatching(/^Empresa sup-/) } });
    const thread = await staff.client
      .from('support_messages')
      .select('id,author_id,is_staff,body,created_at,author:profiles!support_messages_author_pfk(full_name)')
      .eq('ticket_id', id);
    expect(thread.data).toEqual([expect.objectContaining({ author: { full_name: 'Persona 1' } })]);

    const notices = await staff.client.from('notifications').select('kind,org_id,link,body').eq('org_id', orgB);
    expect(notices.data).toContainEqual({
      kind: 'support_new',
      org_id: orgB,
      link: { admin: 'support', ticket_id: id },
      body: 'Pantalla en blanco',
    });
  });

  it.each([
    ['a subject of two characters', { p_subject: '  ab ' }, '22023'],
    ['a subject over 200 characters', { p_subject: 'x'.repeat(201) }, '22023'],
    ['a body of blanks', { p_body: '   ' }, '22023'],
    ['a body over 8000 characters', { p_body: 'x'.repeat(8001) }, '22023'],
    ['an unknown priority', { p_priority: 'whenever' }, '22023'],
    ['a company the caller is not a member of', { p_org: 'B' }, '42501'],
  ])('refuses %s', async (_case, change, code) => {
    const args = {
      p_org: orgA,
      p_subject: 'Consulta',
      p_body: 'Texto',
      p_priority: 'normal',
      ...change,
    };
    if (args.p_org === 'B') args.p_org = orgB;
    const { error } = await workerA.client.rpc('create_support_ticket', args);
    expect(error?.code).toBe(code);
  });

  it('is refused to a signed-out caller, and no client writes the tables directly', async () => {
    const anon = await newClient('anon').rpc('create_support_ticket', {
      p_org: orgA,
      p_subject: 'Consulta',
      p_body: 'Texto',
      p_priority: 'normal',
    });
    expect(anon.error?.code).toBe('42501');

    const id = await open(workerA, orgA);
    const insert = await workerA.client.from('support_tickets').insert({ org_id: orgA, subject: 'Directo' });
    expect(insert.error?.code).toBe('42501');
    const forged = await workerA.client
      .from('support_messages')
      .insert({ ticket_id: id, author_id: workerA.id, is_staff: true, body: 'Soy soporte' });
    expect(forged.error?.code).toBe('42501');
    const moved = await workerA.client.from('support_tickets').update({ status: 'resolved' }).eq('id', id);
    expect(moved.error?.code).toBe('42501');
    // The server's own notice writer is not a client's procedure.
    const notice = await workerA.client.rpc('support_notify_staff', {
      p_ticket: id,
      p_kind: 'support_new',
      p_title: 'Falso',
      p_body: null,
    });
    expect(notice.error?.code).toBe('42501');
  });
});

describe('who follows a request', () => {
  it('its creator and the company managers read it; a colleague and another company read nothing', async () => {
    const id = await open(workerA, orgA);
    const colleagues = await open(colleagueA, orgA);
    const read = async (u: TestUser) => ({
      tickets: ids((await u.client.from('support_tickets').select('id').eq('org_id', orgA)).data),
      messages: ((await u.client.from('support_messages').select('ticket_id').eq('ticket_id', id)).data ?? []).length,
    });

    expect((await read(workerA)).tickets).toContain(id);
    expect((await read(workerA)).tickets).not.toContain(colleagues);
    expect(await read(ownerA)).toMatchObject({ tickets: expect.arrayContaining([id, colleagues]), messages: 1 });
    expect(await read(colleagueA)).toEqual({ tickets: [colleagues], messages: 0 });
    expect(await read(ownerB)).toEqual({ tickets: [], messages: 0 });
  });

  it.each([
    ['a member of another company replies', 'ownerB', 'reply', '42501'],
    ['a colleague without the right replies', 'colleagueA', 'reply', '42501'],
    ['a member of another company closes it', 'ownerB', 'closed', '42501'],
    ['a colleague without the right closes it', 'colleagueA', 'closed', '42501'],
    ['its creator marks it resolved', 'workerA', 'resolved', '42501'],
    ['its creator puts it in progress', 'workerA', 'in_progress', '42501'],
    ['its creator sends an unknown status', 'workerA', 'archived', '22023'],
  ])('refuses when %s', async (_case, who, action, code) => {
    const caller = { ownerB, colleagueA, workerA }[who]!;
    const id = await open(workerA, orgA);
    const { error } =
      action === 'reply'
        ? await caller.client.rpc('reply_support_ticket', { p_ticket: id, p_body: 'Hola' })
        : await caller.client.rpc('set_support_status', { p_ticket: id, p_status: action });
    expect(error?.code).toBe(code);
    const after = await service.from('support_tickets').select('status').eq('id', id).single();
    expect(after.data).toEqual({ status: 'open' });
    expect((await service.from('support_messages').select('id').eq('ticket_id', id)).data).toHaveLength(1);
  });
});

describe('answering and moving a request', () => {
  it('marks staff replies, puts the request in progress, moves its update time and tells its creator', async () => {
    const id = await open(workerA, orgA, 'Factura duplicada');
    const before = (await service.from('support_tickets').select('updated_at').eq('id', id).single()).data!
      .updated_at as string;

    expect(
      (await staff.client.rpc('reply_support_ticket', { p_ticket: id, p_body: ' Lo revisamos. ' })).error,
    ).toBeNull();
    expect((await ownerA.client.rpc('reply_support_ticket', { p_ticket: id, p_body: 'Gracias' })).error).toBeNull();

    const messages = await workerA.client
      .from('support_messages')
      .select('author_id,is_staff,body')
      .eq('ticket_id', id)
      .order('created_at');
    expect(messages.data).toEqual([
      { author_id: workerA.id, is_staff: false, body: 'Sale un error.' },
      { author_id: staff.id, is_staff: true, body: 'Lo revisamos.' },
      { author_id: ownerA.id, is_staff: false, body: 'Gracias' },
    ]);
    const ticket = (await workerA.client.from('support_tickets').select('status,updated_at').eq('id', id).single())
      .data!;
    expect(ticket.status).toBe('in_progress');
    expect(Date.parse(ticket.updated_at as string)).toBeGreaterThan(Date.parse(before));

    const notices = await workerA.client.from('notifications').select('kind,org_id,link').eq('org_id', orgA);
    expect(notices.data).toContainEqual({ kind: 'support_reply', org_id: orgA, link: { support_ticket: id } });
    const toStaff = await staff.client
      .from('notifications')
      .select('kind,link')
      .eq('org_id', orgB)
      .eq('kind', 'support_reply');
    // One notice, for the company's reply; the staff's own reply tells no staff.
    expect(toStaff.data?.filter((n) => (n.link as { ticket_id: string }).ticket_id === id)).toEqual([
      { kind: 'support_reply', link: { admin: 'support', ticket_id: id } },
    ]);
  });

  it('lets the company close and reopen, the staff choose any status, and refuses replies while closed', async () => {
    const id = await open(workerA, orgA);
    const status = async () =>
      (await service.from('support_tickets').select('status').eq('id', id).single()).data!.status;
    const set = (u: TestUser, s: string) => u.client.rpc('set_support_status', { p_ticket: id, p_status: s });

    expect((await set(workerA, 'closed')).error).toBeNull();
    expect(await status()).toBe('closed');
    const closedReply = await workerA.client.rpc('reply_support_ticket', { p_ticket: id, p_body: 'Otra cosa' });
    expect(closedReply.error?.code).toBe('55000');
    expect((await set(ownerA, 'open')).error).toBeNull();
    expect(await status()).toBe('open');

    for (const s of ['resolved', 'closed', 'in_progress', 'open']) {
      expect((await set(staff, s)).error).toBeNull();
      expect(await status()).toBe(s);
    }
    const audit = await service
      .from('audit_logs')
      .select('metadata')
      .eq('target_id', id)
      .eq('action', 'support.status')
      .order('id');
    expect(audit.data?.map((r) => (r.metadata as { status: string }).status)).toEqual([
      'closed',
      'open',
      'resolved',
      'closed',
      'in_progress',
      'open',
    ]);
  });
});

describe('the channels', () => {
  const refusal = (topic: string) => `No autorizado: no tienes permiso para leer el canal ${topic}`;

  it('refuses joins to those who may not follow them', async () => {
    const id = await open(workerA, orgA);
    const cases: [TestUser, string][] = [
      [ownerA, 'platform-support'],
      [workerA, `staff-ticket:${id}`],
      [ownerB, `support:${orgA}`],
      [ownerB, `ticket:${id}`],
      [colleagueA, `ticket:${id}`],
      [staff, `support:${orgA}`],
      [staff, 'platform-support:x:y'],
    ];
    for (const [who, topic] of cases) {
      const client = await realtimeAs(who);
      expect(await refused(client.channel(topic, { config: { private: true } }))).toBe(refusal(topic));
    }
  });

  // A change committed before a subscription may still reach it when the feed runs behind, so each
  // check looks only at the rows its own actions wrote.
  type Change = { eventType: string; new: { id: string; ticket_id?: string; body?: string; status?: string } };
  function listen(channel: RealtimeChannel, table: string, filter: string | undefined, into: Change[]) {
    return channel.on('postgres_changes', { event: '*', schema: 'public', table, ...(filter ? { filter } : {}) }, ((
      p: Change,
    ) => into.push(p)) as never);
  }

  it('bring every new request to the staff and a company request to those who follow it only', async () => {
    const toStaff: Change[] = [];
    const toOwner: Change[] = [];
    const toColleague: Change[] = [];
    const toOther: Change[] = [];
    await subscribed(
      listen(
        (await realtimeAs(staff)).channel('platform-support', { config: { private: true } }),
        'support_tickets',
        undefined,
        toStaff,
      ),
    );
    await subscribed(
      listen(
        (await realtimeAs(ownerA)).channel(`support:${orgA}`, { config: { private: true } }),
        'support_tickets',
        `org_id=eq.${orgA}`,
        toOwner,
      ),
    );
    await subscribed(
      listen(
        (await realtimeAs(colleagueA)).channel(`support:${orgA}`, { config: { private: true } }),
        'support_tickets',
        `org_id=eq.${orgA}`,
        toColleague,
      ),
    );
    // Another company's owner, on their own company's topic, asks for company A's rows.
    await subscribed(
      listen(
        (await realtimeAs(ownerB)).channel(`support:${orgB}`, { config: { private: true } }),
        'support_tickets',
        `org_id=eq.${orgA}`,
        toOther,
      ),
    );

    const inA = await open(workerA, orgA);
    const inB = await open(ownerB, orgB);
    const mine = (changes: Change[]) =>
      changes.filter((c) => [inA, inB].includes(c.new.id)).map((c) => [c.eventType, c.new.id]);
    await waitFor(() => mine(toStaff).length >= 2 && mine(toOwner).length >= 1, 10_000);
    expect(mine(toStaff)).toEqual([
      ['INSERT', inA],
      ['INSERT', inB],
    ]);
    expect(mine(toOwner)).toEqual([['INSERT', inA]]);
    await Promise.all([roundTrip(colleagueA.client), roundTrip(ownerB.client)]);
    expect(mine(toColleague)).toEqual([]);
    expect(toOther).toEqual([]);
  });

  it("bring a request's replies and changes to its thread on each side", async () => {
    const id = await open(workerA, orgA);
    const company: Change[] = [];
    const desk: Change[] = [];
    const companyChannel = (await realtimeAs(workerA))
      .channel(`ticket:${id}`, { config: { private: true } })
      .on(
        'postgres_changes',
        { event: 'INSERT', schema: 'public', table: 'support_messages', filter: `ticket_id=eq.${id}` },
        (p: Change) => company.push(p),
      )
      .on(
        'postgres_changes',
        { event: 'UPDATE', schema: 'public', table: 'support_tickets', filter: `id=eq.${id}` },
        (p: Change) => company.push(p),
      );
    await subscribed(companyChannel);
    await subscribed(
      (await realtimeAs(staff))
        .channel(`staff-ticket:${id}`, { config: { private: true } })
        .on(
          'postgres_changes',
          { event: 'INSERT', schema: 'public', table: 'support_messages', filter: `ticket_id=eq.${id}` },
          (p: Change) => desk.push(p),
        ),
    );

    const replies = (changes: Change[]) =>
      changes.filter((c) => c.new.body !== 'Sale un error.').map((c) => [c.eventType, c.new.body ?? c.new.status]);
    await staff.client.rpc('reply_support_ticket', { p_ticket: id, p_body: 'Hola, ¿sigue pasando?' });
    // The staff reply: its message and the request's new status.
    await waitFor(() => replies(company).length >= 2, 10_000);
    expect(replies(company)).toEqual([
      ['INSERT', 'Hola, ¿sigue pasando?'],
      ['UPDATE', 'in_progress'],
    ]);
    await workerA.client.rpc('reply_support_ticket', { p_ticket: id, p_body: 'Sí' });
    await waitFor(() => replies(desk).length >= 2, 10_000);
    expect(replies(desk)).toEqual([
      ['INSERT', 'Hola, ¿sigue pasando?'],
      ['INSERT', 'Sí'],
    ]);
  });
});

describe('the demo data', () => {
  it('holds a request of each demo company, the Andes one answered by the staff', async () => {
    const { data, error } = await service
      .from('support_tickets')
      .select('subject,status,org:organizations(slug),messages:support_messages(is_staff)')
      .in('subject', ['No puedo descargar el informe de rutas', 'Quiero cambiar el logo de la empresa'])
      .order('subject');
    expect(error).toBeNull();
    const rows = (data as unknown as { messages: { is_staff: boolean }[] }[]).map((t) => ({
      ...t,
      messages: t.messages.map((m) => m.is_staff).sort(),
    }));
    expect(rows).toEqual([
      {
        subject: 'No puedo descargar el informe de rutas',
        status: 'in_progress',
        org: { slug: 'andes-logistica' },
        messages: [false, true],
      },
      {
        subject: 'Quiero cambiar el logo de la empresa',
        status: 'open',
        org: { slug: 'pacifico-diseno' },
        messages: [false],
      },
    ]);
  });
});
