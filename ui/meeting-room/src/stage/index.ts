// The stage of the call view and the pieces the header and the participant list share.
export type { StageMode } from './layout';
export { trackKey, planStage, gridOrder } from './layout';
export { StageLayout } from './StageLayout';
export { LayoutToggle } from './LayoutToggle';
export { ConnectionBars } from './ConnectionBars';
export { TileGrid } from './TileGrid';
export { ParticipantTile, participantName } from './ParticipantTile';
export { useActiveSpeaker } from './useActiveSpeaker';
export { bestFit } from './bestFit';
