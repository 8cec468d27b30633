// The tiles of the call laid out in a grid that fits the stage.
import { useRef } from 'react';
import type { TrackReferenceOrPlaceholder } from '@livekit/components-react';
import { GRID_GAP, bestFit } from './bestFit';
import { trackKey } from './layout';
import { ParticipantTile } from './ParticipantTile';
import { useElementSize } from './useElementSize';

// Tiles of 16:9 at the width that fits them best, centred and wrapping with 8 px gaps.
export function TileGrid({ refs, onPin }: { refs: TrackReferenceOrPlaceholder[]; onPin: (key: string) => void }) {
  const box = useRef<HTMLDivElement>(null);
  const { width, height } = useElementSize(box);
  const fit = bestFit(refs.length, width, height);
  return (
    <div ref={box} className="h-full w-full overflow-hidden" data-columns={width > 0 ? fit.columns : undefined}>
      {width > 0 && (
        <div className="flex h-full flex-wrap content-center items-center justify-center" style={{ gap: GRID_GAP }}>
          {refs.map((ref) => {
            const key = trackKey(ref);
            return (
              <ParticipantTile
                key={key}
                trackRef={ref}
                onPin={() => onPin(key)}
                style={{ width: Math.floor(fit.width), height: Math.floor(fit.height) }}
              />
            );
          })}
        </div>
      )}
    </div>
  );
}
