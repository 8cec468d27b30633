import { act, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { BackendProvider } from '@ui/foundation/src/backend/BackendProvider';
import { MeetingsFakeClient } from './testing/fakeClient';
import { GUEST_RELOAD_MS, useGuestLink } from './useGuestLink';

afterEach(() => {
  vi.useRealTimers();
});

// Lets the fake client's answers (a few promise steps each) arrive; the interval is faked.
const settle = () =>
  act(async () => {
    for (let i = 0; i < 20; i += 1) await Promise.resolve();
  });

function setup() {
  const fake = new MeetingsFakeClient((q) =>
    q.table === 'meeting_guest_links'
      ? { data: { id: `link-${String(q.filters.meeting_id)}` } }
      : { data: [{ id: 'g1', meeting_id: q.filters.meeting_id }] },
  );
  const wrapper = ({ children }: { children: ReactNode }) => (
    <BackendProvider client={fake.client}>{children}</BackendProvider>
  );
  const loads = (meeting: string) =>
    fake.queries.filter((q) => q.table === 'meeting_guest_links' && q.filters.meeting_id === meeting).length;
  return { fake, wrapper, loads };
}

describe('useGuestLink', () => {
  it('loads at once, reloads on each change and every 30 s, and stops both when disabled', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const { fake, wrapper, loads } = setup();
    const { result, rerender } = renderHook(({ enabled }) => useGuestLink('m1', enabled), {
      wrapper,
      initialProps: { enabled: true },
    });
    await settle();
    expect(result.current.loaded).toBe(true);
    expect(result.current.link).toEqual({ id: 'link-m1' });
    expect(result.current.guests).toEqual([{ id: 'g1', meeting_id: 'm1' }]);
    expect(fake.channels.map((c) => c.bindings.map((b) => b.filter.table))).toEqual([
      ['meeting_guests', 'meeting_guest_links'],
    ]);
    expect(fake.channels[0]!.bindings.map((b) => b.filter.filter)).toEqual(['meeting_id=eq.m1', 'meeting_id=eq.m1']);

    const topic = fake.channels[0]!.topic;
    act(() => fake.change(topic, 'INSERT', 'meeting_guests', {}));
    act(() => fake.change(topic, 'UPDATE', 'meeting_guest_links', {}));
    await settle();
    expect(loads('m1')).toBe(3);
    act(() => vi.advanceTimersByTime(GUEST_RELOAD_MS - 1));
    await settle();
    expect(loads('m1')).toBe(3);
    act(() => vi.advanceTimersByTime(1));
    await settle();
    expect(loads('m1')).toBe(4);

    rerender({ enabled: false });
    expect(fake.channels[0]!.removed).toBe(true);
    act(() => vi.advanceTimersByTime(3 * GUEST_RELOAD_MS));
    await settle();
    expect(loads('m1')).toBe(4);
  });

  it('follows a change of meeting and never shows the previous meeting rows', async () => {
    const { fake, wrapper } = setup();
    const { result, rerender } = renderHook(({ meeting }) => useGuestLink(meeting), {
      wrapper,
      initialProps: { meeting: 'm1' },
    });
    await waitFor(() => expect(result.current.link).toEqual({ id: 'link-m1' }));
    rerender({ meeting: 'm2' });
    expect(result.current).toMatchObject({ loaded: false, link: null, guests: [] });
    await waitFor(() => expect(result.current.link).toEqual({ id: 'link-m2' }));
    expect(fake.channels.map((c) => c.removed)).toEqual([true, false]);
  });
});
