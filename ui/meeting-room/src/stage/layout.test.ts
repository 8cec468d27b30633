import { describe, expect, it } from 'vitest';
import { gridOrder, keptPin, planStage, trackKey, type StageInput, type StageRef } from './layout';

const cam = (identity: string, isLocal = false, spokeAt?: number): StageRef => ({
  participant: { identity, isLocal, lastSpokeAt: spokeAt === undefined ? undefined : new Date(spokeAt) },
  source: 'camera',
});
const share = (identity: string, isLocal = false): StageRef => ({
  participant: { identity, isLocal },
  source: 'screen_share',
});

const me = cam('me', true);
const ana = cam('ana');
const bob = cam('bob');
const keys = (refs: StageRef[]) => refs.map(trackKey);

function plan(partial: Partial<StageInput<StageRef>>) {
  const p = planStage({ cameras: [], shares: [], mode: 'grid', pinned: null, activeSpeaker: null, ...partial });
  if (p.kind === 'single') return { kind: p.kind, main: trackKey(p.ref) };
  if (p.kind === 'grid') return { kind: p.kind, tiles: keys(p.refs) };
  return { kind: p.kind, main: trackKey(p.focus), strip: keys(p.strip) };
}

describe('planStage', () => {
  it.each([
    {
      name: 'alone in the grid: one lone tile',
      input: { cameras: [me] },
      out: { kind: 'single', main: 'me:camera' },
    },
    {
      name: 'alone in speaker mode: still the lone tile, no focus',
      input: { cameras: [me], mode: 'speaker' as const },
      out: { kind: 'single', main: 'me:camera' },
    },
    {
      name: 'several cameras in the grid',
      input: { cameras: [me, ana, bob] },
      out: { kind: 'grid', tiles: ['me:camera', 'ana:camera', 'bob:camera'] },
    },
    {
      name: 'speaker mode takes the active speaker',
      input: { cameras: [me, ana, bob], mode: 'speaker' as const, activeSpeaker: 'bob' },
      out: { kind: 'focus', main: 'bob:camera', strip: ['me:camera', 'ana:camera'] },
    },
    {
      name: 'speaker mode without a speaker yet takes the first remote camera',
      input: { cameras: [me, ana, bob], mode: 'speaker' as const },
      out: { kind: 'focus', main: 'ana:camera', strip: ['me:camera', 'bob:camera'] },
    },
    {
      name: 'a speaker who has left gives way to the first remote camera',
      input: { cameras: [me, bob], mode: 'speaker' as const, activeSpeaker: 'ana' },
      out: { kind: 'focus', main: 'bob:camera', strip: ['me:camera'] },
    },
    {
      name: 'a remote share takes the focus in the grid',
      input: { cameras: [me, ana, bob], shares: [share('ana')] },
      out: { kind: 'focus', main: 'ana:screen_share', strip: ['me:camera', 'ana:camera', 'bob:camera'] },
    },
    {
      name: 'a remote share takes the focus over the speaker',
      input: { cameras: [me, ana, bob], shares: [share('ana')], mode: 'speaker' as const, activeSpeaker: 'bob' },
      out: { kind: 'focus', main: 'ana:screen_share', strip: ['me:camera', 'ana:camera', 'bob:camera'] },
    },
    {
      name: 'of two remote shares the first is the focus, the other in the strip',
      input: { cameras: [me, ana, bob], shares: [share('bob'), share('ana')] },
      out: {
        kind: 'focus',
        main: 'bob:screen_share',
        strip: ['ana:screen_share', 'me:camera', 'ana:camera', 'bob:camera'],
      },
    },
    {
      name: 'a remote share beats the own share',
      input: { cameras: [me, ana], shares: [share('me', true), share('ana')] },
      out: { kind: 'focus', main: 'ana:screen_share', strip: ['me:screen_share', 'me:camera', 'ana:camera'] },
    },
    {
      name: 'the own share is large when nobody else shares',
      input: { cameras: [me, ana], shares: [share('me', true)] },
      out: { kind: 'focus', main: 'me:screen_share', strip: ['me:camera', 'ana:camera'] },
    },
    {
      name: 'a pinned camera beats a share',
      input: { cameras: [me, ana, bob], shares: [share('ana')], pinned: 'bob:camera' },
      out: { kind: 'focus', main: 'bob:camera', strip: ['ana:screen_share', 'me:camera', 'ana:camera'] },
    },
    {
      name: 'a pin whose tile is gone is not a focus',
      input: { cameras: [me, ana], pinned: 'bob:camera' },
      out: { kind: 'grid', tiles: ['me:camera', 'ana:camera'] },
    },
    {
      name: 'a pinned lone tile fills the stage without a strip',
      input: { cameras: [me], pinned: 'me:camera' },
      out: { kind: 'focus', main: 'me:camera', strip: [] },
    },
  ])('$name', ({ input, out }) => {
    expect(plan(input)).toEqual(out);
  });
});

describe('gridOrder', () => {
  const people = (n: number) =>
    Array.from({ length: n }, (_, i) => cam(`p${i}`, i === 0, i === 3 ? 5_000 : i === 7 ? 9_000 : undefined));

  it('keeps the room order up to nine cameras', () => {
    expect(keys(gridOrder(people(9)))).toEqual(keys(people(9)));
  });

  it('puts the most recent speakers first above nine, the silent ones after in their order', () => {
    expect(keys(gridOrder(people(10)))).toEqual(
      ['p7', 'p3', 'p0', 'p1', 'p2', 'p4', 'p5', 'p6', 'p8', 'p9'].map((p) => `${p}:camera`),
    );
  });
});

describe('keptPin', () => {
  it.each([
    { pinned: null, refs: [me], kept: null },
    { pinned: 'ana:camera', refs: [me, ana], kept: 'ana:camera' },
    { pinned: 'ana:screen_share', refs: [me, ana], kept: null },
  ])('keeps $pinned only while a reference has that key', ({ pinned, refs, kept }) => {
    expect(keptPin(pinned, refs)).toBe(kept);
  });
});
