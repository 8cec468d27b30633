// A small stand-in for the backend client in unit tests: queries are answered by a function of the
// test, authentication events are emitted by hand, and channels record what they listen to.
import type { Session, SupabaseClient } from '@supabase/supabase-js';
import { answerWith, fakeQueryBuilder, type FakeAnswer, type FakeQuery } from './fakeClient';

export type Query = FakeQuery;
export type Answer = FakeAnswer;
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
    const run = (q: Query) => answerWith(self.queries, (x) => self.respond(x), q);
    return {
      from: (table: string) => fakeQueryBuilder(table, run),
      rpc: (name: string, values: unknown) => run({ table: name, op: 'rpc', values, filters: {}, mode: 'many' }),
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
