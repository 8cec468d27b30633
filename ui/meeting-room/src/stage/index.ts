// The stage of the call: the participants' tiles in a grid or around the active speaker.
import { createElement } from 'react';
import type { Participant } from 'livekit-client';

export type StageMode = 'grid' | 'speaker';

export function StageLayout(props: { mode: StageMode }) {
  return createElement('div', { 'data-testid': 'stage', 'data-mode': props.mode, className: 'h-full w-full' });
}

export function LayoutToggle(props: { mode: StageMode; onChange: (mode: StageMode) => void }) {
  const next: StageMode = props.mode === 'grid' ? 'speaker' : 'grid';
  return createElement(
    'button',
    { type: 'button', 'data-testid': 'layout-toggle', onClick: () => props.onChange(next) },
    next === 'grid' ? 'Cuadrícula' : 'Orador',
  );
}

export function ConnectionBars(props: { participant: Participant }) {
  return createElement('span', { 'data-testid': 'connection-bars', 'data-identity': props.participant.identity });
}
