// A small stand-in for the backend client in unit tests: queries are answered by a function of the
// test, authentication events are emitted by hand, and channels record what they listen to.
import type { Session, SupabaseClient } from '@supabase/supabase-js';

export interface Query {
  table: string;
  op: 'select' | 'update' | 'upsert' | 'insert' | 'rpc';
  columns?: string;
  values?: unknown;
  filters: Record<string, unknown>;
  mode: 'many' | 'single' | 'maybe';
}

export interface Answer {
  data?: unknown;
  error?: { message: string } | null;
}
export type Responder = (q: Query) => Answer | Promise<Answer>;

type AuthListener = (event: string, session: Session | null) => void;

export function sessionFor(id: string, email = `${id}@example.test`, metadata: Record<string, unknown> = {}): Session {
  return {
    access_token: `token-${id}`,
    refresh_token: `refresh-${id}`,
    token_type: 'bearer',
    expires_in: 3600,
    expires_at: Math.floor(Date.now() / 1000) + 3600,
    user: { id, email, user_metadata: metadata, app_metadata: {}, aud: 'authenticated', created_at: '' },
  } as Session;
}

export function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((ok) => {
    resolve = ok;
  });
  return { promise, resolve };
}

export class FakeBackend {
  queries: Query[] = [];
  listeners = new Set<AuthListener>();
  channels: {
    topic: string;
    bindings: { type: string; filter: Record<string, string>; cb: (p: unknown) => void }[];
    removed: boolean;
  }[] = [];
  signOuts: (string | undefined)[] = [];
  signOutError: { message: string } | null = null;
  realtimeAuths = 0;
  // What the realtime client's setAuth waits for; a test may hold it back.
  realtimeAuthGate: Promise<void> = Promise.resolve();
  authCalls: { method: string; args: unknown[] }[] = [];
  storageCalls: { method: string; bucket: string; args: unknown[] }[] = [];
  storageAnswer: (method: string, bucket: string, args: unknown[]) => Answer = () => ({ data: {}, error: null });
  private initial: Promise<Session | null>;

  constructor(
    public respond: Responder,
    initial: Session | null | Promise<Session | null> = null,
  ) {
    this.initial = Promise.resolve(initial);
  }

  emit(event: string, session: Session | null) {
    for (const l of this.listeners) l(event, session);
  }

  // Delivers one change to every live channel listening on `memberships`.
  membershipChange(topic: string) {
    for (const ch of this.channels) {
      if (ch.topic !== topic || ch.removed) continue;
      for (const b of ch.bindings) b.cb({ eventType: 'UPDATE' });
    }
  }

  get client(): SupabaseClient {
    const self = this;
    const builder = (table: string) => {
      const q: Query = { table, op: 'select', filters: {}, mode: 'many' };
      const run = () =>
        Promise.resolve()
          .then(() => {
            self.queries.push(q);
            return self.respond(q);
          })
          .then((a) => ({ data: a.data ?? null, error: a.error ?? null }));
      const chain: Record<string, unknown> = {
        select(columns = '*') {
          if (q.op === 'select') q.columns = columns;
          return chain;
        },
        update(values: unknown) {
          q.op = 'update';
          q.values = values;
          return chain;
        },
        upsert(values: unknown) {
          q.op = 'upsert';
          q.values = values;
          return chain;
        },
        insert(values: unknown) {
          q.op = 'insert';
          q.values = values;
          return chain;
        },
        eq(col: string, v: unknown) {
          q.filters[col] = v;
          return chain;
        },
        in(col: string, v: unknown) {
          q.filters[col] = v;
          return chain;
        },
        order() {
          return chain;
        },
        limit() {
          return chain;
        },
        single() {
          q.mode = 'single';
          return chain;
        },
        maybeSingle() {
          q.mode = 'maybe';
          return chain;
        },
        then(ok: (v: unknown) => unknown, ko: (e: unknown) => unknown) {
          return run().then(ok, ko);
        },
      };
      return chain;
    };
    return {
      from: builder,
      rpc(name: string, args: unknown) {
        const q: Query = { table: name, op: 'rpc', values: args, filters: {}, mode: 'many' };
        return Promise.resolve()
          .then(() => {
            self.queries.push(q);
            return self.respond(q);
          })
          .then((a) => ({ data: a.data ?? null, error: a.error ?? null }));
      },
      auth: {
        getSession: () => self.initial.then((session) => ({ data: { session }, error: null })),
        onAuthStateChange(cb: AuthListener) {
          self.listeners.add(cb);
          return { data: { subscription: { unsubscribe: () => self.listeners.delete(cb) } } };
        },
        async signOut(opts?: { scope?: string }) {
          self.signOuts.push(opts?.scope);
          if (self.signOutError) return { error: self.signOutError };
          if (opts?.scope !== 'others') self.emit('SIGNED_OUT', null);
          return { error: null };
        },
        async signInWithPassword(args: unknown) {
          self.authCalls.push({ method: 'signInWithPassword', args: [args] });
          return self.authAnswer('signInWithPassword');
        },
        async resetPasswordForEmail(...args: unknown[]) {
          self.authCalls.push({ method: 'resetPasswordForEmail', args });
          return self.authAnswer('resetPasswordForEmail');
        },
        async updateUser(args: unknown) {
          self.authCalls.push({ method: 'updateUser', args: [args] });
          return self.authAnswer('updateUser');
        },
        async exchangeCodeForSession(code: string) {
          self.authCalls.push({ method: 'exchangeCodeForSession', args: [code] });
          return self.authAnswer('exchangeCodeForSession');
        },
        async refreshSession() {
          self.authCalls.push({ method: 'refreshSession', args: [] });
          return { data: {}, error: null };
        },
      },
      realtime: {
        setAuth() {
          self.realtimeAuths += 1;
          return self.realtimeAuthGate;
        },
      },
      channel(topic: string) {
        const ch = { topic, bindings: [] as FakeBackend['channels'][number]['bindings'], removed: false };
        self.channels.push(ch);
        const api = {
          on(type: string, filter: Record<string, string>, cb: (p: unknown) => void) {
            ch.bindings.push({ type, filter, cb });
            return api;
          },
          subscribe() {
            return api;
          },
          _fake: ch,
        };
        return api;
      },
      async removeChannel(api: { _fake: { removed: boolean } }) {
        api._fake.removed = true;
        return 'ok';
      },
      storage: {
        from(bucket: string) {
          const call =
            (method: string) =>
            async (...args: unknown[]) => {
              self.storageCalls.push({ method, bucket, args });
              const a = self.storageAnswer(method, bucket, args);
              return { data: a.data ?? null, error: a.error ?? null };
            };
          return { upload: call('upload'), remove: call('remove'), createSignedUrl: call('createSignedUrl') };
        },
      },
    } as unknown as SupabaseClient;
  }

  authErrors: Record<string, { message: string } | undefined> = {};
  private authAnswer(method: string) {
    const error = this.authErrors[method];
    return { data: error ? null : {}, error: error ?? null };
  }
}
