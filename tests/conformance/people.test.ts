// People of a company: the directory read, job titles, notifications kept to their recipient, and
// the company frame's private topics (directory feeds, presence, notifications), each refusal
// checked by what the backend answers.
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { randomUUID } from 'node:crypto';
import type { RealtimeChannel, SupabaseClient } from '@supabase/supabase-js';
import { backendKeys, newClient, signedInUser, type TestUser, addMembership, newCompany } from './support';
import { RawSocket, closeAll, refused, subscribed, waitFor } from './realtime-support';

const service = newClient('service');
const member = (): Promise<TestUser> => signedInUser('ppl', service);

const companyOf = (owner: TestUser): Promise<string> => newCompany(owner, 'ppl');

const join = (user: TestUser, org: string, key = 'worker', status = 'active'): Promise<string> =>
  addMembership(service, user, org, key, status);

async function notify(user: TestUser, org: string, title = 'Aviso'): Promise<string> {
  const { data, error } = await service.rpc('create_notification', {
    p_user: user.id,
    p_org: org,
    p_kind: 'dm',
    p_title: title,
    p_body: null,
    p_link: { conversation_id: randomUUID() },
  });
  if (error) throw error;
  return data as string;
}

const readAt = async (id: string) =>
  (await service.from('notifications').select('read_at,title').eq('id', id).single()).data as {
    read_at: string | null;
    title: string;
  };

const refusal = (topic: string) => `No autorizado: no tienes permiso para leer el canal ${topic}`;

// owner and worker are members of company A, outsider owns B, suspended is a suspended member of
// A; the worker also belongs to B, so notifications of two companies reach them.
let owner: TestUser, worker: TestUser, outsider: TestUser, suspended: TestUser;
let orgA: string, orgB: string;

beforeAll(async () => {
  [owner, worker, outsider, suspended] = await Promise.all([member(), member(), member(), member()]);
  [orgA, orgB] = await Promise.all([companyOf(owner), companyOf(outsider)]);
  await join(worker, orgA);
  await join(worker, orgB);
  await join(suspended, orgA, 'worker', 'suspended');
});

const clients: SupabaseClient[] = [];
afterEach(async () => {
  await closeAll(...clients.splice(0));
});
// A client of its own per channel test, signed in as the user, with the realtime token set.
async function realtimeAs(user: TestUser): Promise<SupabaseClient> {
  const c = user.client;
  await c.realtime.setAuth();
  clients.push(c);
  return c;
}

describe('the directory read', () => {
  it('lists every member with profile, role and title, suspended ones too, to a member only', async () => {
    const select =
      'id,user_id,role_id,job_title_id,primary_unit_id,manager_user_id,show_phone,status,joined_at,' +
      'profile:profiles(full_name,email,avatar_path,presence,status_text),role:roles(name,key,rank),job:job_titles(name)';
    const seen = await worker.client.from('memberships').select(select).eq('org_id', orgA);
    expect(seen.error).toBeNull();
    const rows = seen.data as unknown as {
      user_id: string;
      status: string;
      profile: { email: string } | null;
      role: { key: string } | null;
    }[];
    expect(rows.map((r) => r.user_id).sort()).toEqual([owner.id, worker.id, suspended.id].sort());
    expect(rows.find((r) => r.user_id === suspended.id)?.status).toBe('suspended');
    expect(rows.find((r) => r.user_id === owner.id)?.role?.key).toBe('owner');
    expect(rows.find((r) => r.user_id === owner.id)?.profile?.email).toBe(owner.email);
    // A suspended member keeps its profile in the directory (its name in old messages, its reactivation).
    expect(rows.find((r) => r.user_id === suspended.id)?.profile?.email).toBe(suspended.email);

    const other = await outsider.client.from('memberships').select(select).eq('org_id', orgA);
    expect(other.error).toBeNull();
    expect(other.data).toEqual([]);
  });
});

describe('job titles', () => {
  it('are read by members, written only with structure.manage, and leave holders without a title when deleted', async () => {
    const made = await owner.client
      .from('job_titles')
      .insert({ org_id: orgA, name: 'Jefa de Operaciones' })
      .select('id')
      .single();
    expect(made.error).toBeNull();
    const titleId = (made.data as { id: string }).id;
    await service.from('memberships').update({ job_title_id: titleId }).eq('org_id', orgA).eq('user_id', worker.id);

    expect((await worker.client.from('job_titles').select('name').eq('org_id', orgA)).data).toEqual([
      { name: 'Jefa de Operaciones' },
    ]);
    expect((await outsider.client.from('job_titles').select('name').eq('org_id', orgA)).data).toEqual([]);

    const refusedInsert = await worker.client.from('job_titles').insert({ org_id: orgA, name: 'Otro cargo' });
    expect(refusedInsert.error?.code).toBe('42501');
    expect(refusedInsert.error?.message).toMatch(/row-level security/);
    const foreign = await outsider.client
      .from('job_titles')
      .insert({ org_id: orgB, name: 'Cruzado', reports_to_id: titleId });
    expect(foreign.error?.code).toBe('23514');

    expect((await owner.client.from('job_titles').delete().eq('id', titleId)).error).toBeNull();
    const after = await service
      .from('memberships')
      .select('job_title_id')
      .eq('org_id', orgA)
      .eq('user_id', worker.id)
      .single();
    expect(after.data).toEqual({ job_title_id: null });
  });
});

describe('notifications', () => {
  it('are read only by their recipient, of companies where the recipient is an active member', async () => {
    const own = await notify(worker, orgA, 'Para el colaborador');
    await notify(owner, orgA, 'Para la dueña');
    const ofSuspended = await notify(suspended, orgA);
    expect(ofSuspended).toBeNull();
    await service
      .from('notifications')
      .insert({ user_id: suspended.id, org_id: orgA, kind: 'dm', title: 'Antes de suspender' });

    const byCompany = await worker.client.from('notifications').select('id,title').eq('org_id', orgA);
    expect(byCompany.data).toEqual([{ id: own, title: 'Para el colaborador' }]);
    expect((await suspended.client.from('notifications').select('id').eq('org_id', orgA)).data).toEqual([]);
    expect((await outsider.client.from('notifications').select('id').eq('org_id', orgA)).data).toEqual([]);
  });

  it('change only their read mark, only by their recipient; clients neither create them nor call the maker', async () => {
    const mine = await notify(worker, orgA);
    const theirs = await notify(owner, orgA);
    const at = new Date().toISOString();

    expect((await worker.client.from('notifications').update({ read_at: at }).eq('id', mine)).error).toBeNull();
    expect((await readAt(mine)).read_at).not.toBeNull();
    // Marking everything of the company read touches nobody else's rows.
    expect(
      (await worker.client.from('notifications').update({ read_at: at }).is('read_at', null).eq('org_id', orgA)).error,
    ).toBeNull();
    expect((await readAt(theirs)).read_at).toBeNull();

    const cases: {
      what: string;
      run: () => PromiseLike<{ error: { code?: string; message: string } | null }>;
      code: string;
      message: RegExp;
    }[] = [
      {
        what: 'a title change',
        run: () => worker.client.from('notifications').update({ title: 'Cambiado' }).eq('id', mine),
        code: '42501',
        message: /permission denied/,
      },
      {
        what: 'an insert',
        run: () =>
          worker.client.from('notifications').insert({ user_id: worker.id, org_id: orgA, kind: 'dm', title: 'Falso' }),
        code: '42501',
        message: /permission denied/,
      },
      {
        what: 'the maker',
        run: () =>
          worker.client.rpc('create_notification', { p_user: owner.id, p_org: orgA, p_kind: 'dm', p_title: 'x' }),
        code: '42501',
        message: /permission denied/,
      },
    ];
    for (const c of cases) {
      const { error } = await c.run();
      expect(error?.code, c.what).toBe(c.code);
      expect(error?.message, c.what).toMatch(c.message);
    }
    expect((await readAt(mine)).title).toBe('Aviso');

    // Another user's row is out of reach: nothing is marked and nothing is deleted.
    expect((await outsider.client.from('notifications').update({ read_at: at }).eq('id', theirs)).error).toBeNull();
    expect((await outsider.client.from('notifications').delete().eq('id', theirs)).error).toBeNull();
    expect(await readAt(theirs)).toEqual({ read_at: null, title: 'Aviso' });

    expect((await worker.client.from('notifications').delete().eq('id', mine)).error).toBeNull();
    expect((await service.from('notifications').select('id').eq('id', mine)).data).toEqual([]);
  });

  it('refuse links that are not objects of texts', async () => {
    const { error } = await service.rpc('create_notification', {
      p_user: worker.id,
      p_org: orgA,
      p_kind: 'dm',
      p_title: 't',
      p_link: { conversation_id: 5 },
    });
    expect(error?.code).toBe('22023');
  });
});

describe('private topics of the company frame', () => {
  it.each([
    ['people', () => `people:${orgA}`],
    ['org', () => `org:${orgA}`],
    ['notif', () => `notif:${worker.id}:${orgA}`],
  ])('%s: refused to outsiders and suspended members, opened to an active member', async (_word, topicOf) => {
    const topic = topicOf();
    await subscribed((await realtimeAs(worker)).channel(topic, { config: { private: true } }));
    for (const user of [outsider, suspended]) {
      expect(await refused((await realtimeAs(user)).channel(topic, { config: { private: true } }))).toBe(
        refusal(topic),
      );
    }
  });

  it("notif: a member cannot open another member's notifications, nor their own of a company they are not in", async () => {
    for (const topic of [`notif:${owner.id}:${orgA}`, `notif:${owner.id}:${orgB}`, `notif:${owner.id}:${orgA}:x`]) {
      expect(await refused((await realtimeAs(worker)).channel(topic, { config: { private: true } }))).toBe(
        refusal(topic),
      );
    }
    const topic = `notif:${owner.id}:${orgB}`;
    expect(await refused((await realtimeAs(owner)).channel(topic, { config: { private: true } }))).toBe(refusal(topic));
  });

  it('notif: inserts and read marks of the recipient arrive, of both companies; nobody else hears them', async () => {
    const got: { type: string; id: string; org: string }[] = [];
    const peeked: unknown[] = [];
    const listen = (
      ch: RealtimeChannel,
      into: (p: { eventType: string; new: { id: string; org_id: string } }) => void,
    ) =>
      ch
        .on(
          'postgres_changes',
          { event: 'INSERT', schema: 'public', table: 'notifications', filter: `user_id=eq.${worker.id}` },
          into as never,
        )
        .on(
          'postgres_changes',
          { event: 'UPDATE', schema: 'public', table: 'notifications', filter: `user_id=eq.${worker.id}` },
          into as never,
        );
    await subscribed(
      listen((await realtimeAs(worker)).channel(`notif:${worker.id}:${orgA}`, { config: { private: true } }), (p) =>
        got.push({ type: p.eventType, id: p.new.id, org: p.new.org_id }),
      ),
    );
    // The owner listens on their own topic with the worker's filter: the rows stay the worker's.
    await subscribed(
      listen((await realtimeAs(owner)).channel(`notif:${owner.id}:${orgA}`, { config: { private: true } }), (p) =>
        peeked.push(p),
      ),
    );

    const inA = await notify(worker, orgA, 'En A');
    const inB = await notify(worker, orgB, 'En B');
    await worker.client.from('notifications').update({ read_at: new Date().toISOString() }).eq('id', inA);
    await waitFor(() => got.length >= 3, 10_000);
    expect(got).toEqual([
      { type: 'INSERT', id: inA, org: orgA },
      { type: 'INSERT', id: inB, org: orgB },
      { type: 'UPDATE', id: inA, org: orgA },
    ]);
    expect(peeked).toEqual([]);
  });

  it("org: members see each other announce; an announcement under another member's id is refused", async () => {
    const topic = `org:${orgA}`;
    const watcherClient = await realtimeAs(owner);
    const watcher = watcherClient.channel(topic, { config: { private: true, presence: { key: owner.id } } });
    watcher.on('presence', { event: 'sync' }, () => {});
    await subscribed(watcher);
    const announcer = (await realtimeAs(worker)).channel(topic, {
      config: { private: true, presence: { key: worker.id } },
    });
    await subscribed(announcer);
    expect(await announcer.track({ idle: false, call: false, beat: 1 })).toBe('ok');
    await waitFor(() => watcher.presenceState()[worker.id]);
    expect(watcher.presenceState()[worker.id]).toEqual([
      expect.objectContaining({ idle: false, call: false, beat: 1 }),
    ]);

    // A raw join as the worker under the owner's key: the join is admitted, the announcement is not.
    const session = (await worker.client.auth.getSession()).data.session!;
    const raw = await RawSocket.open('2.0.0', backendKeys().anon_key);
    try {
      raw.send([
        '1',
        '1',
        `realtime:${topic}`,
        'phx_join',
        {
          config: { private: true, presence: { key: owner.id, enabled: true } },
          access_token: session.access_token,
        },
      ]);
      await raw.next((f) => Array.isArray(f) && f[1] === '1' && f[3] === 'phx_reply');
      raw.send([
        '1',
        '2',
        `realtime:${topic}`,
        'presence',
        { type: 'presence', event: 'track', payload: { idle: true, call: true, beat: 9 } },
      ]);
      const reply = await raw.next((f): f is unknown[] => Array.isArray(f) && f[1] === '2' && f[3] === 'phx_reply');
      expect(reply[4]).toEqual({
        status: 'error',
        response: { reason: `No autorizado: no tienes permiso para anunciar presencia en el canal ${topic}` },
      });
    } finally {
      raw.close();
    }
    expect(watcher.presenceState()[owner.id] ?? []).not.toContainEqual(expect.objectContaining({ beat: 9 }));
  });

  it("put a member suspended while joined out of the company's topics within half a minute", async () => {
    const later = await member();
    await join(later, orgA);
    const session = (await later.client.auth.getSession()).data.session!;
    const raw = await RawSocket.open('2.0.0', backendKeys().anon_key);
    try {
      const topics = [`org:${orgA}`, `people:${orgA}`, `notif:${later.id}:${orgA}`];
      topics.forEach((topic, i) =>
        raw.send([
          String(i + 1),
          String(i + 1),
          `realtime:${topic}`,
          'phx_join',
          {
            config: { private: true, presence: { key: later.id } },
            access_token: session.access_token,
          },
        ]),
      );
      for (let i = 0; i < topics.length; i++) {
        const reply = await raw.next(
          (f): f is unknown[] => Array.isArray(f) && f[1] === String(i + 1) && f[3] === 'phx_reply',
        );
        expect((reply[4] as { status: string }).status).toBe('ok');
      }
      await service.from('memberships').update({ status: 'suspended' }).eq('org_id', orgA).eq('user_id', later.id);
      for (const topic of topics) {
        const notice = await raw.next(
          (f): f is unknown[] => Array.isArray(f) && f[2] === `realtime:${topic}` && f[3] === 'system',
          40_000,
        );
        expect(notice[4]).toEqual({ channel: topic, extension: 'system', message: refusal(topic), status: 'error' });
        await raw.next((f) => Array.isArray(f) && f[2] === `realtime:${topic}` && f[3] === 'phx_close');
      }
    } finally {
      raw.close();
    }
  }, 60_000);

  it('people: profile updates of members and membership changes of the company arrive', async () => {
    const profiles: string[] = [];
    const memberships: string[] = [];
    const ch = (await realtimeAs(worker))
      .channel(`people:${orgA}`, { config: { private: true } })
      .on('postgres_changes', { event: 'UPDATE', schema: 'public', table: 'profiles' }, (p: { new: { id: string } }) =>
        profiles.push(p.new.id),
      )
      .on(
        'postgres_changes',
        { event: '*', schema: 'public', table: 'memberships', filter: `org_id=eq.${orgA}` },
        (p: { eventType: string }) => memberships.push(p.eventType),
      );
    await subscribed(ch);
    await owner.client.from('profiles').update({ status_text: 'En terreno' }).eq('id', owner.id);
    await suspended.client.from('profiles').update({ status_text: 'Fuera' }).eq('id', suspended.id);
    await service.from('memberships').update({ show_phone: true }).eq('org_id', orgA).eq('user_id', owner.id);
    await waitFor(() => profiles.length >= 1 && memberships.length >= 1, 10_000);
    // A suspended member is still listed in the company's directory: its update is delivered too.
    await owner.client.from('profiles').update({ status_text: 'De vuelta' }).eq('id', owner.id);
    await waitFor(() => profiles.length >= 3, 10_000);
    expect([...profiles].sort()).toEqual([owner.id, owner.id, suspended.id].sort());
    expect(memberships).toEqual(['UPDATE']);
  });
});
