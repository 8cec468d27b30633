// What the stage shows: one lone tile, the grid, or a focus tile beside a strip. Works on anything
// shaped like the media components' track references, so it can be checked with plain objects.
export type StageMode = 'grid' | 'speaker';

export const SORT_BY_SPEECH_ABOVE = 9;

export interface StageRef {
  participant: { identity: string; isLocal: boolean; lastSpokeAt?: Date | undefined };
  source: string;
}

export type StagePlan<R extends StageRef> =
  { kind: 'single'; ref: R } | { kind: 'grid'; refs: R[] } | { kind: 'focus'; focus: R; strip: R[] };

export interface StageInput<R extends StageRef> {
  // One camera reference per participant (placeholders included), in the room's order.
  cameras: R[];
  // Published screen shares only.
  shares: R[];
  mode: StageMode;
  pinned: string | null;
  activeSpeaker: string | null;
}

export function trackKey(ref: StageRef): string {
  return `${ref.participant.identity}:${ref.source}`;
}

// Above nine cameras the most recent speakers come first; who never spoke counts as time 0.
export function gridOrder<R extends StageRef>(cameras: R[]): R[] {
  if (cameras.length <= SORT_BY_SPEECH_ABOVE) return cameras;
  const spoke = (r: R) => r.participant.lastSpokeAt?.getTime() ?? 0;
  return [...cameras].sort((a, b) => spoke(b) - spoke(a));
}

export function focusOf<R extends StageRef>(input: StageInput<R>): R | null {
  const { cameras, shares, mode, pinned, activeSpeaker } = input;
  if (pinned !== null) {
    const pinnedRef = [...shares, ...cameras].find((r) => trackKey(r) === pinned);
    if (pinnedRef) return pinnedRef;
  }
  const remoteShare = shares.find((r) => !r.participant.isLocal);
  if (remoteShare) return remoteShare;
  if (shares[0]) return shares[0];
  if (mode !== 'speaker') return null;
  const remote = cameras.filter((r) => !r.participant.isLocal);
  if (remote.length === 0) return null;
  // A speaker who has left since is no longer among the cameras: the first remote one stands in.
  return remote.find((r) => r.participant.identity === activeSpeaker) ?? remote[0]!;
}

export function planStage<R extends StageRef>(input: StageInput<R>): StagePlan<R> {
  const focus = focusOf(input);
  if (!focus) {
    if (input.cameras.length === 1) return { kind: 'single', ref: input.cameras[0]! };
    return { kind: 'grid', refs: gridOrder(input.cameras) };
  }
  const key = trackKey(focus);
  const strip = [...input.shares, ...input.cameras].filter((r) => trackKey(r) !== key);
  return { kind: 'focus', focus, strip };
}

// A pin is kept only while some current reference has its key.
export function keptPin(pinned: string | null, refs: StageRef[]): string | null {
  if (pinned === null) return null;
  return refs.some((r) => trackKey(r) === pinned) ? pinned : null;
}
