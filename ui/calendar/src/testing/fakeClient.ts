// A small stand-in for the backend client in the calendar's tests: every query is recorded and
// answered by the test's function.
import type { Backend } from '@ui/foundation/src/backend/service';

export interface CalQuery {
  table: string;
  op: 'select' | 'insert' | 'update' | 'upsert' | 'delete' | 'rpc';
  values?: unknown;
  filters: Record<string, unknown>;
  options?: unknown;
}
export type CalAnswer = { data?: unknown; error?: { message: string } | null };

export class CalendarFakeClient {
  queries: CalQuery[] = [];
  constructor(public respond: (q: CalQuery) => CalAnswer = () => ({ data: [] })) {}

  writes(): CalQuery[] {
    return this.queries.filter((q) => q.op !== 'select');
  }

  get client(): Backend {
    const self = this;
    const answer = (q: CalQuery) =>
      Promise.resolve().then(() => {
        self.queries.push(q);
        const a = self.respond(q);
        return { data: a.data ?? null, error: a.error ?? null };
      });
    const from = (table: string) => {
      const q: CalQuery = { table, op: 'select', filters: {} };
      const chain: Record<string, unknown> = {
        select() {
          return chain;
        },
        insert(values: unknown) {
          q.op = 'insert';
          q.values = values;
          return chain;
        },
        update(values: unknown) {
          q.op = 'update';
          q.values = values;
          return chain;
        },
        upsert(values: unknown, options: unknown) {
          q.op = 'upsert';
          q.values = values;
          q.options = options;
          return chain;
        },
        delete() {
          q.op = 'delete';
          return chain;
        },
        eq(col: string, v: unknown) {
          q.filters[col] = v;
          return chain;
        },
        in(col: string, v: unknown) {
          q.filters[`${col} in`] = v;
          return chain;
        },
        or(text: string) {
          q.filters.or = text;
          return chain;
        },
        limit() {
          return chain;
        },
        single() {
          return chain;
        },
        maybeSingle() {
          return chain;
        },
        then(ok: (v: unknown) => unknown, ko: (e: unknown) => unknown) {
          return answer(q).then(ok, ko);
        },
      };
      return chain;
    };
    return {
      from,
      rpc: (name: string, values: unknown) => answer({ table: name, op: 'rpc', values, filters: {} }),
    } as unknown as Backend;
  }
}
