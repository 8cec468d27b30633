import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { act, render, waitFor } from '@testing-library/react';
import type { Notification } from '../types';
import { FakeClient, type FakeQuery } from '@ui/foundation/src/testing/fakeClient';
import { CompanyNotifications, useNotifications, type NotificationsValue } from './NotificationsProvider';

const USER = 'u1';
const ORG = 'org-a';
const TOPIC = `notif:${USER}:${ORG}`;

const row = (id: string, over: Partial<Notification> = {}): Notification => ({
  id,
  user_id: USER,
  org_id: ORG,
  kind: 'dm',
  title: `Aviso ${id}`,
  body: null,
  link: {},
  read_at: null,
  created_at: `2026-03-02T09:00:0${id.slice(-1)}Z`,
  ...over,
});

let seen: NotificationsValue;
function Probe() {
  seen = useNotifications();
  return null;
}

function mount(fake: FakeClient, presence: string | null = 'available') {
  const notifyDesktop = vi.fn(async () => {});
  const view = render(
    <CompanyNotifications
      client={fake.client}
      userId={USER}
      orgId={ORG}
      chosenPresence={presence}
      notifyDesktop={notifyDesktop}
    >
      <Probe />
    </CompanyNotifications>,
  );
  return { notifyDesktop, view };
}

const loads = (fake: FakeClient) => fake.queries.filter((q) => q.table === 'notifications' && q.op === 'select');

describe('notifications of the current company', () => {
  let stored: Notification[];
  let failing: boolean;
  let fake: FakeClient;
  beforeEach(() => {
    stored = [row('n2'), row('n1', { read_at: '2026-03-01T08:00:00Z' })];
    failing = false;
    fake = new FakeClient((q: FakeQuery) => {
      if (q.op !== 'select') return { data: null };
      return failing ? { error: { message: 'Failed to fetch' } } : { data: [...stored] };
    });
  });
  afterEach(() => vi.useRealTimers());

  test("loads the user's newest of the company and counts the unread", async () => {
    mount(fake);
    await waitFor(() => expect(seen.items.map((n) => n.id)).toEqual(['n2', 'n1']));
    expect(seen.unread).toBe(1);
    expect(loads(fake)[0]!.filters).toEqual({ user_id: USER, org_id: ORG });
    expect(fake.channel(TOPIC).config).toEqual({ config: { private: true } });
  });

  test('an insert goes first, once; one of another company is ignored; desktop notices respect dnd', async () => {
    const { notifyDesktop, view } = mount(fake);
    await waitFor(() => expect(seen.items).toHaveLength(2));
    act(() => fake.change(TOPIC, 'INSERT', 'notifications', { new: row('n3', { title: 'Nuevo', body: 'Hola' }) }));
    act(() => fake.change(TOPIC, 'INSERT', 'notifications', { new: row('n1') }));
    act(() => fake.change(TOPIC, 'INSERT', 'notifications', { new: row('n4', { org_id: 'org-b' }) }));
    expect(seen.items.map((n) => n.id)).toEqual(['n1', 'n3', 'n2']);
    expect(notifyDesktop.mock.calls).toEqual([
      ['Nuevo', 'Hola'],
      ['Aviso n1', null],
    ]);

    view.rerender(
      <CompanyNotifications
        client={fake.client}
        userId={USER}
        orgId={ORG}
        chosenPresence="dnd"
        notifyDesktop={notifyDesktop}
      >
        <Probe />
      </CompanyNotifications>,
    );
    act(() => fake.change(TOPIC, 'INSERT', 'notifications', { new: row('n5') }));
    expect(seen.items[0]!.id).toBe('n5');
    expect(seen.unread).toBe(4);
    expect(notifyDesktop).toHaveBeenCalledTimes(2);
    // The chosen presence does not reopen the channel.
    expect(fake.channels.filter((c) => c.topic === TOPIC)).toHaveLength(1);
  });

  test('an update replaces a listed entry and adds nothing else', async () => {
    mount(fake);
    await waitFor(() => expect(seen.items).toHaveLength(2));
    act(() => fake.change(TOPIC, 'UPDATE', 'notifications', { new: row('n2', { read_at: '2026-03-02T10:00:00Z' }) }));
    act(() => fake.change(TOPIC, 'UPDATE', 'notifications', { new: row('n9') }));
    expect(seen.items.map((n) => [n.id, n.read_at])).toEqual([
      ['n2', '2026-03-02T10:00:00Z'],
      ['n1', '2026-03-01T08:00:00Z'],
    ]);
  });

  test('marking all read keeps earlier marks and gives one instant to the rest, before the backend answers', async () => {
    mount(fake);
    await waitFor(() => expect(seen.items).toHaveLength(2));
    act(() => fake.change(TOPIC, 'INSERT', 'notifications', { new: row('n3') }));
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-03-02T12:00:00Z'));
    await act(() => seen.markRead());
    expect(seen.items.map((n) => n.read_at)).toEqual([
      '2026-03-02T12:00:00.000Z',
      '2026-03-02T12:00:00.000Z',
      '2026-03-01T08:00:00Z',
    ]);
    expect(seen.unread).toBe(0);
    const update = fake.queries.find((q) => q.op === 'update')!;
    expect(update).toEqual({
      table: 'notifications',
      op: 'update',
      values: { read_at: '2026-03-02T12:00:00.000Z' },
      filters: { 'read_at is': null, user_id: USER, org_id: ORG },
      mode: 'many',
    });
  });

  test('marking one read and removing one change the list at once', async () => {
    mount(fake);
    await waitFor(() => expect(seen.items).toHaveLength(2));
    await act(() => seen.markRead('n2'));
    expect(fake.queries.find((q) => q.op === 'update')!.filters).toEqual({
      'read_at is': null,
      user_id: USER,
      id: 'n2',
    });
    await act(() => seen.remove('n1'));
    expect(seen.items.map((n) => n.id)).toEqual(['n2']);
    expect(fake.queries.find((q) => q.op === 'delete')!.filters).toEqual({ id: 'n1' });
  });

  test('a failed reload keeps the list shown', async () => {
    mount(fake);
    await waitFor(() => expect(seen.items).toHaveLength(2));
    failing = true;
    await act(() => seen.reload());
    expect(seen.items.map((n) => n.id)).toEqual(['n2', 'n1']);
  });

  test('every re-subscription catches up with what was inserted while the channel was away', async () => {
    mount(fake);
    await waitFor(() => expect(seen.items).toHaveLength(2));
    act(() => fake.subscribed(TOPIC));
    stored = [row('n7'), ...stored];
    act(() => fake.subscribed(TOPIC));
    await waitFor(() => expect(seen.items.map((n) => n.id)).toEqual(['n7', 'n2', 'n1']));
    expect(loads(fake)).toHaveLength(3);
  });

  test('an insert that arrives while a load is on its way survives the load', async () => {
    let release: (() => void) | undefined;
    mount(fake);
    await waitFor(() => expect(seen.items).toHaveLength(2));
    fake.respond = () =>
      new Promise((ok) => {
        release = () => ok({ data: [row('n2'), row('n1')] });
      });
    let reloading!: Promise<void>;
    act(() => {
      reloading = seen.reload();
    });
    await waitFor(() => expect(release).toBeDefined());
    act(() =>
      fake.change(TOPIC, 'INSERT', 'notifications', { new: row('n8', { created_at: '2026-03-02T11:00:00Z' }) }),
    );
    await act(async () => {
      release!();
      await reloading;
    });
    expect(seen.items.map((n) => n.id)).toEqual(['n8', 'n2', 'n1']);
  });

  test('a change of company empties the list, loads the new one and moves the channel', async () => {
    const { view, notifyDesktop } = mount(fake);
    await waitFor(() => expect(seen.items).toHaveLength(2));
    stored = [row('b1', { org_id: 'org-b' })];
    view.rerender(
      <CompanyNotifications
        client={fake.client}
        userId={USER}
        orgId="org-b"
        chosenPresence="available"
        notifyDesktop={notifyDesktop}
      >
        <Probe />
      </CompanyNotifications>,
    );
    await waitFor(() => expect(seen.items.map((n) => n.id)).toEqual(['b1']));
    expect(fake.channels.find((c) => c.topic === TOPIC)!.removed).toBe(true);
    expect(fake.channel(`notif:${USER}:org-b`).removed).toBe(false);
  });
});
