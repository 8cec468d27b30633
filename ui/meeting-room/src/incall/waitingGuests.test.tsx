import { act, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { BackendProvider } from '@ui/foundation/src/backend/BackendProvider';
import { fakeFeedback } from '@ui/foundation/src/testing/fakeFeedback';
import type { FakeAnswer, FakeQuery } from '@ui/foundation/src/testing/fakeClient';
import { MeetingsFakeClient } from '@ui/meetings/src/testing/fakeClient';
import type { MeetingGuest } from '@ui/meetings/src';
import { useWaitingGuests } from './useWaitingGuests';

const guest = (id: string, display_name: string, status: MeetingGuest['status']): MeetingGuest => ({
  id,
  meeting_id: 'm-1',
  display_name,
  email: null,
  status,
  created_at: '2026-03-02T10:00:00Z',
  joined_at: null,
  last_seen_at: null,
});

function Badge({ enabled }: { enabled: boolean }) {
  return <output aria-label="esperando">{useWaitingGuests('m-1', enabled)}</output>;
}

function mount(enabled: boolean, rpc: (q: FakeQuery) => FakeAnswer = () => ({ data: null })) {
  const state = { guests: [] as MeetingGuest[] };
  const fake = new MeetingsFakeClient((q) => {
    if (q.op === 'rpc') return rpc(q);
    if (q.table === 'meeting_guests') return { data: state.guests };
    return { data: null };
  });
  const feedback = fakeFeedback();
  render(
    <BackendProvider client={fake.client}>
      <feedback.Provider>
        <Badge enabled={enabled} />
      </feedback.Provider>
    </BackendProvider>,
  );
  const badge = screen.getByRole('status', { name: 'esperando' });
  // The guest list as the backend now has it, delivered through the meeting's channel.
  const guestsAre = async (list: MeetingGuest[]) => {
    state.guests = list;
    const live = fake.channels.find((c) => c.topic.startsWith('guests:m-1') && !c.removed)!;
    await act(async () => fake.change(live.topic, 'UPDATE', 'meeting_guests', {}));
  };
  return { fake, feedback, badge, guestsAre };
}

const announcements = (toast: ReturnType<typeof fakeFeedback>['toast']) =>
  toast.mock.calls.filter(([, tone]) => tone === 'info').map(([text]) => text);

describe('useWaitingGuests', () => {
  it('loads nothing and counts nothing for someone who is not the host', async () => {
    const { fake, badge } = mount(false);
    await act(async () => {});
    expect(fake.queries).toEqual([]);
    expect(fake.channels).toEqual([]);
    expect(badge).toHaveTextContent('0');
  });

  it('counts the waiting guests and announces each newly waiting one once, however often the list reloads', async () => {
    const { feedback, badge, guestsAre } = mount(true);
    await guestsAre([guest('g1', 'Lucía', 'waiting'), guest('g2', 'Tomás', 'admitted')]);
    expect(badge).toHaveTextContent('1');
    await guestsAre([guest('g1', 'Lucía', 'waiting'), guest('g2', 'Tomás', 'admitted')]);
    await guestsAre([guest('g1', 'Lucía', 'waiting'), guest('g3', 'Rosa', 'waiting')]);
    expect(badge).toHaveTextContent('2');
    // Admitted, then waiting again later: not announced a second time.
    await guestsAre([guest('g1', 'Lucía', 'admitted'), guest('g3', 'Rosa', 'waiting')]);
    await guestsAre([guest('g1', 'Lucía', 'waiting'), guest('g3', 'Rosa', 'waiting')]);
    expect(announcements(feedback.toast)).toEqual([
      'Lucía (invitado externo) quiere entrar',
      'Rosa (invitado externo) quiere entrar',
    ]);
    expect(feedback.toast.mock.calls[0]![2]).toMatchObject({ label: 'Admitir' });
  });

  it('admits from the announcement, and shows a refused admission as a danger toast', async () => {
    let refuse = false;
    const { fake, feedback, guestsAre } = mount(true, () =>
      refuse ? { error: { message: 'permission denied for function decide_guest' } } : { data: null },
    );
    await guestsAre([guest('g1', 'Lucía', 'waiting'), guest('g2', 'Rosa', 'waiting')]);
    const [first, second] = feedback.toast.mock.calls.map((c) => c[2]!);
    await act(async () => first!.run());
    refuse = true;
    await act(async () => second!.run());
    expect(fake.queries.filter((q) => q.op === 'rpc').map((q) => q.values)).toEqual([
      { p_guest: 'g1', p_action: 'admit' },
      { p_guest: 'g2', p_action: 'admit' },
    ]);
    expect(feedback.toast).toHaveBeenLastCalledWith('No tienes permiso para realizar esta acción.', 'danger');
  });
});
