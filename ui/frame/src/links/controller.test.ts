import { afterEach, describe, expect, test, vi } from 'vitest';
import { FakeBackend, deferred, type Answer, type Query } from '@ui/foundation/src/testing/fakeBackend';
import { EXPIRED_LINK, JOINED, LinkController, SIGN_IN_FIRST, type LinkContext } from './controller';
import { MALFORMED_LINK } from './parse';
import type { LinkSource } from './source';

// A source that hands out its launch links at the first subscription and then what the test sends.
function fakeSource(launch: string[] = []) {
  const state = { subscriptions: 0, stopped: 0, deliver: (_l: string) => {} };
  const source: LinkSource = (deliver) => {
    state.subscriptions += 1;
    state.deliver = deliver;
    for (const l of launch) deliver(l);
    return () => {
      state.stopped += 1;
    };
  };
  return { source, state, send: (link: string) => state.deliver(link) };
}

function world(respond: (q: Query) => Answer | Promise<Answer> = () => ({ data: null })) {
  const backend = new FakeBackend(respond);
  const steps: string[] = [];
  const context = (signedIn: boolean): LinkContext => ({
    client: backend.client,
    signedIn,
    toast: vi.fn((text: string, tone: string) => {
      steps.push(`toast ${tone}: ${text}`);
    }),
    navigate: vi.fn((path: string) => {
      steps.push(`navigate ${path}`);
    }),
    refresh: vi.fn(async () => {
      steps.push('refresh');
    }),
    switchOrg: vi.fn(async (id: string) => {
      steps.push(`switchOrg ${id}`);
    }),
    onRecovery: vi.fn(() => {
      steps.push('recovery');
    }),
  });
  const rpcs = () => backend.queries.filter((q) => q.op === 'rpc').map((q) => [q.table, q.values]);
  return { backend, steps, context, rpcs };
}

let controller: LinkController | null = null;
afterEach(() => controller?.stop());

describe('the link controller', () => {
  test('a launch link is handled once, however often the handler is mounted again', async () => {
    const src = fakeSource(['kavix://invite?token=tok']);
    const w = world((q) => ({ data: q.table === 'accept_invitation' ? 'org-1' : null }));
    controller = new LinkController(src.source);
    const detach = controller.attach(w.context(true));
    await controller.settled();
    detach();
    controller.attach(w.context(true));
    controller.update(w.context(true));
    await controller.settled();
    expect(src.state.subscriptions).toBe(1);
    expect(w.rpcs()).toEqual([['accept_invitation', { p_token: 'tok' }]]);
    expect(w.steps).toEqual(['refresh', 'switchOrg org-1', 'navigate /', `toast success: ${JOINED}`]);
  });

  test('a link that needs a user waits for the sign-in, says so once, and is handled right after it', async () => {
    const src = fakeSource(['kavix://reunion?codigo=AbC']);
    const w = world((q) => {
      if (q.table === 'join_meeting_by_code') return { data: 'meet-9' };
      if (q.table === 'meetings' && q.filters.id === 'meet-9') return { data: { org_id: 'org-2' } };
      return { data: null };
    });
    controller = new LinkController(src.source);
    const detach = controller.attach(w.context(false));
    controller.update(w.context(false));
    // The gate shows the splash while the signed-in user loads: the handler is unmounted meanwhile.
    detach();
    expect(w.rpcs()).toEqual([]);
    controller.attach(w.context(true));
    await controller.settled();
    expect(w.rpcs()).toEqual([['join_meeting_by_code', { p_code: 'AbC' }]]);
    // The meeting is in another of the user's companies: the room opens in that one.
    expect(w.steps).toEqual([`toast info: ${SIGN_IN_FIRST}`, 'switchOrg org-2', 'navigate /reuniones/meet-9/sala']);
  });

  test('a malformed link is reported and nothing is asked of the backend; also one that came while unmounted', async () => {
    const src = fakeSource(['kavix://invite']);
    const w = world();
    controller = new LinkController(src.source);
    const detach = controller.attach(w.context(true));
    detach();
    src.send('kavix://nada?x=1');
    expect(w.steps).toEqual([`toast danger: ${MALFORMED_LINK}`]);
    controller.attach(w.context(true));
    await controller.settled();
    expect(w.steps).toEqual([`toast danger: ${MALFORMED_LINK}`, `toast danger: ${MALFORMED_LINK}`]);
    expect(w.backend.queries).toEqual([]);
    expect(w.backend.authCalls).toEqual([]);
  });

  test.each([
    ['kavix://auth-callback?code=c1&type=recovery', null, ['recovery']],
    ['kavix://auth-callback?code=c1', null, []],
    [
      'kavix://auth-callback?code=c1&type=recovery',
      { message: 'invalid flow state' },
      [`toast danger: ${EXPIRED_LINK}`],
    ],
  ])('%s (exchange error %j), signed out', async (link, exchangeError, expected) => {
    const src = fakeSource([link]);
    const w = world();
    if (exchangeError) w.backend.authErrors.exchangeCodeForSession = exchangeError;
    controller = new LinkController(src.source);
    controller.attach(w.context(false));
    await controller.settled();
    expect(w.backend.authCalls).toEqual([{ method: 'exchangeCodeForSession', args: ['c1'] }]);
    expect(w.steps).toEqual(expected);
  });

  test('a callback carrying an error shows its text and exchanges nothing', async () => {
    const src = fakeSource(['kavix://auth-callback?error_description=El%20enlace%20expir%C3%B3&code=c1']);
    const w = world();
    controller = new LinkController(src.source);
    controller.attach(w.context(false));
    await controller.settled();
    expect(w.backend.authCalls).toEqual([]);
    expect(w.steps).toEqual(['toast danger: El enlace expiró']);
  });

  test('a refused invitation shows the translated error and changes nothing', async () => {
    const src = fakeSource(['kavix://invite?token=bad']);
    const w = world(() => ({ error: { message: 'permission denied for function accept_invitation' } }));
    controller = new LinkController(src.source);
    controller.attach(w.context(true));
    await controller.settled();
    expect(w.steps).toHaveLength(1);
    expect(w.steps[0]).toMatch(/^toast danger: /);
    expect(w.steps[0]).not.toContain('permission denied');
  });

  test('a handling waiting for the backend does not hold back the next link', async () => {
    const src = fakeSource();
    const slow = deferred<Answer>();
    const w = world((q) => (q.table === 'accept_invitation' ? slow.promise : { data: 'meet-1' }));
    controller = new LinkController(src.source);
    controller.attach(w.context(true));
    src.send('kavix://invite?token=slow');
    src.send('kavix://reunion?codigo=fast');
    await vi.waitFor(() => expect(w.steps).toEqual(['navigate /reuniones/meet-1/sala']));
    slow.resolve({ data: 'org-2' });
    await controller.settled();
    expect(w.steps).toEqual([
      'navigate /reuniones/meet-1/sala',
      'refresh',
      'switchOrg org-2',
      'navigate /',
      `toast success: ${JOINED}`,
    ]);
  });
});
