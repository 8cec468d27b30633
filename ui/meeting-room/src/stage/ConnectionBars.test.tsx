import { act, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { Participant } from 'livekit-client';
import { FakeParticipant } from '../incall/fakeRoom';
import { ConnectionBars } from './ConnectionBars';

describe('ConnectionBars', () => {
  it.each([
    { quality: 'excellent', label: 'Conexión excelente', lit: 3, colour: 'var(--emerald)' },
    { quality: 'good', label: 'Conexión buena', lit: 2, colour: 'var(--emerald)' },
    { quality: 'poor', label: 'Conexión débil', lit: 1, colour: 'var(--warning)' },
    { quality: 'lost', label: 'Conexión perdida', lit: 0, colour: null },
  ])('shows $quality as $lit lit bar(s)', ({ quality, label, lit, colour }) => {
    const p = new FakeParticipant('u', 'U');
    p.connectionQuality = quality;
    render(<ConnectionBars participant={p as unknown as Participant} />);
    const bars = screen.getByRole('img', { name: label });
    expect(bars).toHaveAttribute('title', label);
    const litBars = bars.querySelectorAll('[data-lit]');
    expect(litBars).toHaveLength(lit);
    for (const bar of litBars) expect((bar as HTMLElement).style.background).toBe(colour);
  });

  it('shows nothing for an unknown quality, and follows changes', () => {
    const p = new FakeParticipant('u', 'U');
    p.connectionQuality = 'unknown';
    const { container } = render(<ConnectionBars participant={p as unknown as Participant} />);
    expect(container).toBeEmptyDOMElement();
    act(() => {
      p.connectionQuality = 'good';
      p.emit('connectionQualityChanged', 'good');
    });
    expect(screen.getByRole('img', { name: 'Conexión buena' })).toBeInTheDocument();
  });
});
