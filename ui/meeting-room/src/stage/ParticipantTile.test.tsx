import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import type { TrackReferenceOrPlaceholder } from '@livekit/components-react';
import { FakeParticipant } from '../incall/fakeRoom';
import { ParticipantTile } from './ParticipantTile';

const PRESENTING = 'Estás presentando tu pantalla';

function tile(options: {
  local?: boolean;
  source: 'camera' | 'screen_share';
  publication?: { isMuted?: boolean; isSubscribed?: boolean; track?: unknown };
  micMuted?: boolean;
  name?: string;
}) {
  const p = new FakeParticipant('u-1', options.name ?? 'Ana Pérez', options.local ?? false);
  if (options.micMuted !== undefined) p.publications.set('microphone', { trackSid: 'TR_m', isMuted: options.micMuted });
  const ref = {
    participant: p,
    source: options.source,
    ...(options.publication ? { publication: options.publication } : {}),
  } as unknown as TrackReferenceOrPlaceholder;
  return { p, ref };
}

describe('ParticipantTile', () => {
  it.each([
    {
      name: 'a camera placeholder shows the initials and the name',
      input: { source: 'camera' as const },
      avatar: 'Ana Pérez',
      caption: 'Ana Pérez',
    },
    {
      name: 'the own camera, muted, shows the initials and "(tú)"',
      input: { source: 'camera' as const, local: true, publication: { isMuted: true, track: {} } },
      avatar: 'Ana Pérez',
      caption: 'Ana Pérez (tú)',
    },
    {
      name: 'a remote camera not subscribed shows the initials',
      input: { source: 'camera' as const, publication: { isMuted: false, isSubscribed: false, track: {} } },
      avatar: 'Ana Pérez',
      caption: 'Ana Pérez',
    },
    {
      name: 'a participant without a name is "Participante"',
      input: { source: 'camera' as const, name: '' },
      avatar: 'Participante',
      caption: 'Participante',
    },
    {
      name: 'the own screen share shows the presenting message instead of the screen',
      input: { source: 'screen_share' as const, local: true, publication: { isMuted: false, track: {} } },
      avatar: null,
      caption: 'Pantalla de Ana Pérez',
    },
  ])('$name', ({ input, avatar, caption }) => {
    const { ref } = tile(input);
    render(<ParticipantTile trackRef={ref} />);
    expect(screen.queryByRole('img', { name: avatar ?? 'none' }) !== null).toBe(avatar !== null);
    expect(screen.getByText(caption)).toBeInTheDocument();
    expect(screen.queryByText(PRESENTING) !== null).toBe(avatar === null);
    expect(document.querySelector('video')).toBeNull();
  });

  it('hides the presenting text when compact', () => {
    const { ref } = tile({ source: 'screen_share', local: true, publication: { isMuted: false, track: {} } });
    render(<ParticipantTile trackRef={ref} compact />);
    expect(screen.queryByText(PRESENTING)).toBeNull();
  });

  it('marks a muted microphone on cameras only, and follows the mute', () => {
    const camera = tile({ source: 'camera', micMuted: false });
    render(<ParticipantTile trackRef={camera.ref} />);
    expect(screen.queryByRole('img', { name: 'Micrófono apagado' })).toBeNull();
    act(() => {
      camera.p.publications.get('microphone')!.isMuted = true;
      camera.p.emit('trackMuted');
    });
    expect(screen.getByRole('img', { name: 'Micrófono apagado' })).toBeInTheDocument();
  });

  it('lights the outline while the participant speaks, on camera tiles', () => {
    const { p, ref } = tile({ source: 'camera' });
    const { container } = render(<ParticipantTile trackRef={ref} />);
    const frame = container.firstElementChild!;
    expect(frame).toHaveAttribute('data-participant', 'u-1');
    expect(frame).toHaveAttribute('data-source', 'camera');
    expect(frame).not.toHaveAttribute('data-speaking');
    act(() => {
      p.isSpeaking = true;
      p.emit('isSpeakingChanged', true);
    });
    expect(frame).toHaveAttribute('data-speaking', 'true');
  });

  it.each([
    { pinned: false, label: 'Fijar a Ana Pérez', tooltip: 'Fijar en grande' },
    { pinned: true, label: 'Dejar de fijar', tooltip: 'Dejar de fijar' },
  ])('offers its pin action (pinned: $pinned)', async ({ pinned, label, tooltip }) => {
    const onPin = vi.fn();
    render(<ParticipantTile trackRef={tile({ source: 'camera' }).ref} pinned={pinned} onPin={onPin} />);
    const pin = screen.getByRole('button', { name: label });
    expect(pin).toHaveAttribute('title', tooltip);
    await userEvent.click(pin);
    expect(onPin).toHaveBeenCalledTimes(1);
  });

  it('has no pin button without a pin action', () => {
    render(<ParticipantTile trackRef={tile({ source: 'camera' }).ref} />);
    expect(screen.queryByRole('button')).toBeNull();
  });
});
