// The call's stage in the chosen layout, with the pinned or speaking participant.
import { useEffect, useRef, useState } from 'react';
import { Track } from 'livekit-client';
import { useTracks } from '@livekit/components-react';
import { GRID_GAP, TILE_ASPECT } from './bestFit';
import { keptPin, planStage, trackKey, type StageMode } from './layout';
import { ParticipantTile } from './ParticipantTile';
import { TileGrid } from './TileGrid';
import { useActiveSpeaker } from './useActiveSpeaker';
import { useElementSize } from './useElementSize';

const SINGLE_MAX_WIDTH = 1024;
const STRIP_WIDTH = 208;
const SOURCES = [
  { source: Track.Source.Camera, withPlaceholder: true },
  { source: Track.Source.ScreenShare, withPlaceholder: false },
];

// The stage of the call view: the lone tile, the grid, or a focus tile beside a strip.
export function StageLayout({ mode }: { mode: StageMode }) {
  const refs = useTracks(SOURCES, { onlySubscribed: false });
  const activeSpeaker = useActiveSpeaker();
  const [pinned, setPinned] = useState<string | null>(null);
  const box = useRef<HTMLDivElement>(null);
  const size = useElementSize(box);

  const cameras = refs.filter((r) => r.source === Track.Source.Camera);
  const shares = refs.filter((r) => r.source === Track.Source.ScreenShare && r.publication);
  const livePin = keptPin(pinned, [...cameras, ...shares]);
  useEffect(() => {
    if (livePin !== pinned) setPinned(livePin);
  }, [livePin, pinned]);

  const plan = planStage({ cameras, shares, mode, pinned: livePin, activeSpeaker });
  let body: React.ReactNode;
  if (plan.kind === 'single') {
    const width = Math.min(size.width, SINGLE_MAX_WIDTH, size.height * TILE_ASPECT);
    body = (
      <div className="flex h-full w-full items-center justify-center">
        {width > 0 && (
          <ParticipantTile
            trackRef={plan.ref}
            style={{ width: Math.floor(width), height: Math.floor(width / TILE_ASPECT) }}
          />
        )}
      </div>
    );
  } else if (plan.kind === 'grid') {
    body = <TileGrid refs={plan.refs} onPin={setPinned} />;
  } else {
    const focusKey = trackKey(plan.focus);
    const isPinned = focusKey === livePin;
    body = (
      <div className="flex h-full w-full" style={{ gap: GRID_GAP }}>
        <ParticipantTile
          trackRef={plan.focus}
          pinned={isPinned}
          onPin={() => setPinned(isPinned ? null : focusKey)}
          className="h-full min-w-0 flex-1"
        />
        {plan.strip.length > 0 && (
          <div
            data-testid="stage-strip"
            className="flex shrink-0 flex-col overflow-y-auto"
            style={{ width: STRIP_WIDTH, gap: GRID_GAP }}
          >
            {plan.strip.map((ref) => {
              const key = trackKey(ref);
              return (
                <ParticipantTile
                  key={key}
                  trackRef={ref}
                  compact
                  onPin={() => setPinned(key)}
                  className="shrink-0"
                  style={{ width: STRIP_WIDTH, height: STRIP_WIDTH / TILE_ASPECT }}
                />
              );
            })}
          </div>
        )}
      </div>
    );
  }

  return (
    <div data-stage={plan.kind} className="h-full min-h-0 w-full p-2">
      <div ref={box} className="h-full w-full">
        {body}
      </div>
    </div>
  );
}
