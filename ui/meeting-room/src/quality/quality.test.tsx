import { useState } from 'react';
import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RoomContext } from '@livekit/components-react';
import { fakeFeedback } from '@ui/foundation/src/testing/fakeFeedback';
import { FakeParticipant, FakeRoom } from '../incall/fakeRoom';
import { QualityPanel } from './QualityPanel';

// A room whose microphone reports 6,000 more bytes every call, 1 s apart, and whose one remote
// camera reports nothing yet.
function statsRoom() {
  const room = new FakeRoom();
  let calls = 0;
  const held = { gate: Promise.resolve() };
  const mic = {
    kind: 'audio',
    isMuted: false,
    getSenderStats: vi.fn(async () => {
      await held.gate;
      calls += 1;
      return { type: 'audio', bytesSent: calls * 6000, timestamp: calls * 1000, roundTripTime: 0.321 };
    }),
  };
  room.localParticipant.trackPublications.set('TR_mic', { source: 'microphone', trackSid: 'TR_mic', track: mic });
  const ana = new FakeParticipant('u-ana', 'Ana');
  ana.trackPublications.set('TR_cam', {
    source: 'camera',
    trackSid: 'TR_cam',
    track: { kind: 'video', getReceiverStats: async () => undefined },
  });
  room.join(ana);
  return { room, mic, held };
}

function Harness({ room }: { room: FakeRoom }) {
  const [open, setOpen] = useState(false);
  const feedback = fakeFeedback();
  return (
    <feedback.Provider>
      <RoomContext.Provider value={room.room}>
        <button onClick={() => setOpen((o) => !o)}>Calidad</button>
        {open && <QualityPanel />}
      </RoomContext.Provider>
    </feedback.Provider>
  );
}

const toggle = () => act(() => screen.getByRole('button', { name: 'Calidad' }).click());
const tick = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

describe('QualityPanel', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('samples only while open: at once, every 2 s, and not at all once closed', async () => {
    const { room, mic } = statsRoom();
    render(<Harness room={room} />);
    await tick(10_000);
    expect(mic.getSenderStats).not.toHaveBeenCalled();

    await toggle();
    await tick(0);
    expect(mic.getSenderStats).toHaveBeenCalledTimes(1);
    expect(screen.getByText('0 kbps')).toBeInTheDocument();
    expect(screen.getByText('No recibes video ni audio en este momento.')).toBeInTheDocument();
    await tick(2000);
    expect(mic.getSenderStats).toHaveBeenCalledTimes(2);
    expect(screen.getByText('48 kbps')).toBeInTheDocument();
    expect(screen.getByText('321 ms')).toHaveClass('text-warning');

    await toggle();
    await tick(10_000);
    expect(mic.getSenderStats).toHaveBeenCalledTimes(2);
  });

  it('starts over when opened again: "Midiendo…", then first rates of 0', async () => {
    const { room, held } = statsRoom();
    render(<Harness room={room} />);
    await toggle();
    await tick(2000);
    expect(screen.getByText('48 kbps')).toBeInTheDocument();
    await toggle();
    let release!: () => void;
    held.gate = new Promise((ok) => (release = ok));
    await toggle();
    expect(screen.getByText('Midiendo…')).toBeInTheDocument();
    release();
    await tick(0);
    expect(screen.getByText('0 kbps')).toBeInTheDocument();
  });

  it('copies the diagnostic and says so', async () => {
    const writeText = vi.fn(async (_text: string) => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const { room } = statsRoom();
    const feedback = fakeFeedback();
    render(
      <feedback.Provider>
        <RoomContext.Provider value={room.room}>
          <QualityPanel />
        </RoomContext.Provider>
      </feedback.Provider>,
    );
    await tick(0);
    await act(() => screen.getByRole('button', { name: 'Copiar diagnóstico' }).click());
    const copied = JSON.parse(writeText.mock.calls[0]![0]);
    expect(copied).toMatchObject({ app: 'KAVIX', agente: navigator.userAgent, rtt: 321, recv: [] });
    expect(copied.send).toEqual([{ who: 'Tú', what: 'Micrófono', kbps: 0 }]);
    expect(feedback.toast).toHaveBeenCalledWith('Diagnóstico copiado');
  });
});
