import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RoomContext } from '@livekit/components-react';
import { FakeParticipant, FakeRoom } from '../incall/fakeRoom';
import { SPEAKER_HOLD_MS, SpeakerHold } from './speakerHold';
import { useActiveSpeaker } from './useActiveSpeaker';

const speaker = (identity: string, isLocal = false) => ({ identity, isLocal });

describe('SpeakerHold', () => {
  let changes: string[];
  let hold: SpeakerHold;

  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2026-03-02T10:00:00Z'));
    changes = [];
    hold = new SpeakerHold((id) => changes.push(id));
  });
  afterEach(() => {
    hold.cancel();
    vi.useRealTimers();
  });

  it('takes the first remote speaker at once, skipping the local one', () => {
    hold.update([speaker('me', true), speaker('ana')]);
    vi.advanceTimersByTime(0);
    expect(hold.current).toBe('ana');
    expect(changes).toEqual(['ana']);
  });

  it('ignores a list with only the local speaker, or the current speaker again', () => {
    hold.update([speaker('ana')]);
    vi.advanceTimersByTime(0);
    hold.update([speaker('me', true)]);
    hold.update([speaker('ana'), speaker('bob')]);
    vi.advanceTimersByTime(5_000);
    expect(changes).toEqual(['ana']);
  });

  it('waits out the rest of the hold before changing again', () => {
    hold.update([speaker('ana')]);
    vi.advanceTimersByTime(400);
    hold.update([speaker('bob')]);
    vi.advanceTimersByTime(SPEAKER_HOLD_MS - 401);
    expect(hold.current).toBe('ana');
    vi.advanceTimersByTime(1);
    expect(hold.current).toBe('bob');
  });

  it('lets a newer list cancel a change that has not fired', () => {
    hold.update([speaker('ana')]);
    vi.advanceTimersByTime(100);
    hold.update([speaker('bob')]);
    vi.advanceTimersByTime(500);
    hold.update([speaker('ana')]);
    vi.advanceTimersByTime(5_000);
    expect(changes).toEqual(['ana']);
  });

  it('changes at most once per 1.5 s while two people alternate every half second', () => {
    const at: number[] = [];
    hold = new SpeakerHold(() => at.push(Date.now()));
    for (let i = 0; i < 12; i += 1) {
      hold.update([speaker(i % 2 === 0 ? 'ana' : 'bob'), speaker(i % 2 === 0 ? 'bob' : 'ana')]);
      vi.advanceTimersByTime(500);
    }
    expect(at.length).toBeGreaterThanOrEqual(3);
    for (let i = 1; i < at.length; i += 1) expect(at[i]! - at[i - 1]!).toBeGreaterThanOrEqual(SPEAKER_HOLD_MS);
  });
});

describe('useActiveSpeaker', () => {
  afterEach(() => vi.useRealTimers());

  it('follows the room’s active speakers through the hold, and stops listening when unmounted', async () => {
    vi.useFakeTimers();
    const room = new FakeRoom();
    const ana = new FakeParticipant('u-ana', 'Ana');
    const bob = new FakeParticipant('u-bob', 'Bob');
    room.join(ana);
    room.join(bob);
    room.activeSpeakers = [ana];
    function Speaker() {
      return <output aria-label="orador">{useActiveSpeaker() ?? 'nadie'}</output>;
    }
    const { unmount } = render(
      <RoomContext.Provider value={room.room}>
        <Speaker />
      </RoomContext.Provider>,
    );
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByRole('status', { name: 'orador' })).toHaveTextContent('u-ana');
    act(() => room.emit('activeSpeakersChanged', [room.localParticipant, bob]));
    await act(() => vi.advanceTimersByTimeAsync(SPEAKER_HOLD_MS));
    expect(screen.getByRole('status', { name: 'orador' })).toHaveTextContent('u-bob');
    unmount();
    expect(room.listenerCount('activeSpeakersChanged')).toBe(0);
  });
});
