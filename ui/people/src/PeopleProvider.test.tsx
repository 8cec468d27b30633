import { afterEach, describe, expect, test, vi } from 'vitest';
import { act, render, waitFor } from '@testing-library/react';
import { FakeClient, type FakeQuery } from '@ui/foundation/src/testing/fakeClient';
import { CompanyPeople, useLivePresence, usePeople, type PeopleValue } from './PeopleProvider';

const ORG = 'org-a';
const ME = 'u-me';

const member = (user: string, name: string | null, over: Record<string, unknown> = {}) => ({
  id: `m-${user}`,
  user_id: user,
  role_id: 'r1',
  job_title_id: null,
  primary_unit_id: 'unit-1',
  manager_user_id: null,
  show_phone: true,
  status: 'active',
  joined_at: '2026-01-05T10:00:00Z',
  profile:
    name === null
      ? null
      : { full_name: name, email: `${user}@x.test`, avatar_path: null, presence: 'available', status_text: null },
  role: { name: 'Colaborador', key: 'worker', rank: 40 },
  job: { name: 'Analista' },
  ...over,
});

let seen: PeopleValue;
let shownToFrame: string | null;
function Probe() {
  seen = usePeople();
  shownToFrame = useLivePresence('u-b');
  return null;
}

function world() {
  const state = {
    members: [
      member('u-b', 'Beatriz Soto'),
      member(ME, 'Ángela Ruiz', { role: null, job: null }),
      member('u-x', null),
      member('u-c', 'carla Núñez', { status: 'suspended' }),
    ] as unknown[],
    failing: false,
  };
  const fake = new FakeClient((q: FakeQuery) => {
    if (state.failing) return { error: { message: 'Failed to fetch' } };
    if (q.table === 'memberships') return { data: state.members };
    if (q.table === 'member_contacts') return { data: [{ membership_id: 'm-u-b', work_phone: '+56 2 1234' }] };
    return { data: [] };
  });
  const view = render(
    <CompanyPeople client={fake.client} orgId={ORG} userId={ME} idleSeconds={async () => 0}>
      <Probe />
    </CompanyPeople>,
  );
  return { fake, state, view };
}

const memberLoads = (fake: FakeClient) => fake.queries.filter((q) => q.table === 'memberships').length;

afterEach(() => vi.useRealTimers());

describe('the company directory', () => {
  test('lists members with a readable profile by Spanish name order, suspended ones too, with defaults', async () => {
    const { fake } = world();
    expect(seen.loading).toBe(true);
    await waitFor(() => expect(seen.loading).toBe(false));
    expect(seen.people.map((p) => p.full_name)).toEqual(['Ángela Ruiz', 'Beatriz Soto', 'carla Núñez']);
    expect(seen.byId.get(ME)).toMatchObject({
      role_name: '',
      role_key: '',
      role_rank: 0,
      job_title: null,
      work_phone: null,
      presence: 'offline',
      manual_presence: 'available',
    });
    expect(seen.byId.get('u-b')).toMatchObject({
      membership_id: 'm-u-b',
      unit_id: 'unit-1',
      job_title: 'Analista',
      work_phone: '+56 2 1234',
      role_rank: 40,
    });
    expect(seen.byId.get('u-c')?.status).toBe('suspended');
    expect(fake.queries.map((q) => [q.table, q.filters])).toEqual([
      ['memberships', { org_id: ORG }],
      ['member_contacts', { org_id: ORG }],
    ]);
  });

  test('a failed reload keeps the people shown', async () => {
    const { state } = world();
    await waitFor(() => expect(seen.people).toHaveLength(3));
    state.failing = true;
    await act(() => seen.reload());
    expect(seen.people).toHaveLength(3);
  });

  test('profile updates patch the person in place; membership changes reload; others are ignored', async () => {
    const { fake, state } = world();
    await waitFor(() => expect(seen.people).toHaveLength(3));
    const topic = `people:${ORG}`;
    expect(fake.channel(topic).config).toEqual({ config: { private: true } });
    act(() =>
      fake.change(topic, 'UPDATE', 'profiles', {
        new: {
          id: 'u-b',
          full_name: 'Beatriz Soto Paredes',
          avatar_path: 'u-b/a.png',
          presence: 'busy',
          status_text: 'En terreno',
          email: 'otra@x.test',
        },
      }),
    );
    act(() => fake.change(topic, 'UPDATE', 'profiles', { new: { id: 'u-stranger', full_name: 'Nadie' } }));
    expect(seen.byId.get('u-b')).toMatchObject({
      full_name: 'Beatriz Soto Paredes',
      avatar_path: 'u-b/a.png',
      manual_presence: 'busy',
      status_text: 'En terreno',
      email: 'u-b@x.test',
    });
    expect(seen.byId.has('u-stranger')).toBe(false);
    expect(memberLoads(fake)).toBe(1);

    state.members = state.members.filter((m) => (m as { user_id: string }).user_id !== 'u-b');
    act(() => fake.change(topic, 'DELETE', 'memberships', {}));
    await waitFor(() => expect(seen.people.map((p) => p.full_name)).toEqual(['Ángela Ruiz', 'carla Núñez']));
    expect(memberLoads(fake)).toBe(2);
  });

  test('focusing the window reloads at most once in 30 s', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    const { fake } = world();
    await waitFor(() => expect(seen.loading).toBe(false));
    vi.setSystemTime(Date.now() + 31_000);
    act(() => {
      window.dispatchEvent(new Event('focus'));
    });
    act(() => {
      window.dispatchEvent(new Event('focus'));
    });
    await waitFor(() => expect(memberLoads(fake)).toBe(2));
    vi.setSystemTime(Date.now() + 29_000);
    act(() => {
      window.dispatchEvent(new Event('focus'));
    });
    // The next focus past the 30 s loads once more: had the early one loaded, this would be the fourth.
    vi.setSystemTime(Date.now() + 2_000);
    act(() => {
      window.dispatchEvent(new Event('focus'));
    });
    await waitFor(() => expect(memberLoads(fake)).toBeGreaterThanOrEqual(3));
    expect(memberLoads(fake)).toBe(3);
  });

  test('joins the private presence channel under the own id; what it lists shows in the directory and the frame alike', async () => {
    const { fake } = world();
    await waitFor(() => expect(seen.people).toHaveLength(3));
    const topic = `org:${ORG}`;
    const ch = fake.channel(topic);
    expect(ch.config).toEqual({ config: { private: true, presence: { key: ME } } });
    act(() => fake.subscribed(topic));
    expect(ch.tracked).toEqual([{ idle: false, call: false, beat: 1 }]);
    fake.presence(topic, {
      [ME]: [{ idle: false, call: false, beat: 1 }],
      'u-b': [{ idle: false, call: true, beat: 4 }],
    });
    expect(seen.byId.get(ME)?.presence).toBe('available');
    expect(seen.byId.get('u-b')?.presence).toBe('call');
    expect(seen.byId.get('u-c')?.presence).toBe('offline');
    expect(shownToFrame).toBe('call');
  });

  test('a change of company empties the directory and closes the old channels', async () => {
    const { fake, view } = world();
    await waitFor(() => expect(seen.people).toHaveLength(3));
    view.rerender(
      <CompanyPeople client={fake.client} orgId="org-b" userId={ME} idleSeconds={async () => 0}>
        <Probe />
      </CompanyPeople>,
    );
    expect(seen.loading).toBe(true);
    for (const topic of [`people:${ORG}`, `org:${ORG}`]) {
      expect(fake.channels.filter((c) => c.topic === topic).every((c) => c.removed)).toBe(true);
    }
    await waitFor(() => expect(seen.loading).toBe(false));
    expect(fake.channel('org:org-b').removed).toBe(false);
  });
});
