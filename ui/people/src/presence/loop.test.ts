import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { LiveMap, PresenceMeta } from '../types';
import type { PresenceEvents, PresenceSnapshot } from '../services/presence';
import { PresenceLoop } from './loop';
import { setInCall } from './inCall';

const ME = 'me';

// The channel as the loop sees it. `echo` plays the server, which answers every announcement with a
// join of our own key and a new state.
function harness(opts: { echo?: boolean; idle?: () => number } = {}) {
  const tracked: PresenceMeta[] = [];
  const lives: LiveMap[] = [];
  const peers: PresenceSnapshot = {};
  let events!: PresenceEvents;
  let closed = 0;
  let own: PresenceMeta | undefined;
  const idleSeconds = vi.fn(async () => (opts.idle ? opts.idle() : 0));
  const sync = () => events.onSync({ ...peers, ...(own ? { [ME]: [own] } : {}) });
  const loop = new PresenceLoop({
    ownId: ME,
    open: (e) => {
      events = e;
      return {
        track: (meta) => {
          tracked.push(meta);
          own = meta;
          if (opts.echo !== false) {
            events.onJoin(ME);
            sync();
          }
        },
        close: () => {
          closed += 1;
        },
      };
    },
    idleSeconds,
    onLive: (live) => lives.push(live),
  });
  return {
    loop,
    tracked,
    lives,
    idleSeconds,
    get events() {
      return events;
    },
    get closed() {
      return closed;
    },
    live: () => lives[lives.length - 1] ?? new Map(),
    // A peer announces: the server sends its join and the new state.
    peer(key: string, ...metas: Partial<PresenceMeta>[]) {
      peers[key] = metas.map((m, i) => ({ idle: false, call: false, beat: i + 1, ...m }));
      events.onJoin(key);
      sync();
    },
    // The channel lists an announcement of ours that it confirmed with a join.
    ownListed(meta: PresenceMeta) {
      own = meta;
      events.onJoin(ME);
      sync();
    },
  };
}

const tick = () => vi.advanceTimersByTimeAsync(15_000);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-03-02T09:00:00Z'));
});
afterEach(() => {
  setInCall(false);
  vi.useRealTimers();
});

describe('the presence loop', () => {
  test('announces once subscribed, with beat 1, and shows the own user live', () => {
    const h = harness();
    h.loop.start();
    expect(h.tracked).toEqual([]);
    h.events.onSubscribed();
    expect(h.tracked).toEqual([{ idle: false, call: false, beat: 1 }]);
    expect(h.live().get(ME)).toEqual({ idle: false, call: false });
    h.loop.stop();
  });

  test('renews at the first tick at which the own announcement is 60 s old, not before', async () => {
    const h = harness();
    h.loop.start();
    h.events.onSubscribed();
    for (let i = 0; i < 3; i++) await tick();
    expect(h.tracked.map((m) => m.beat)).toEqual([1]);
    await tick();
    expect(h.tracked.map((m) => m.beat)).toEqual([1, 2]);
    for (let i = 0; i < 3; i++) await tick();
    expect(h.tracked.map((m) => m.beat)).toEqual([1, 2]);
    await tick();
    expect(h.tracked.map((m) => m.beat)).toEqual([1, 2, 3]);
    h.loop.stop();
  });

  test('announces at the first tick while the channel never confirmed the own join', async () => {
    const h = harness({ echo: false });
    h.loop.start();
    await tick();
    expect(h.tracked).toEqual([{ idle: false, call: false, beat: 1 }]);
    h.loop.stop();
  });

  test('drops a peer 150 s after its last join even while the channel lists it; the own user never expires', async () => {
    const h = harness({ echo: false });
    h.loop.start();
    h.ownListed({ idle: false, call: false, beat: 1 });
    h.peer('ana', {});
    expect(h.live().get('ana')).toEqual({ idle: false, call: false });
    await vi.advanceTimersByTimeAsync(135_000);
    expect(h.live().has('ana')).toBe(true);
    await tick();
    expect(h.live().has('ana')).toBe(false);
    expect(h.live().has(ME)).toBe(true);
    // A new announcement brings the peer back.
    h.peer('ana', { beat: 2 });
    expect(h.live().has('ana')).toBe(true);
    h.loop.stop();
  });

  test('announces at once when idleness changes, both ways', async () => {
    let idle = 0;
    const h = harness({ idle: () => idle });
    h.loop.start();
    h.events.onSubscribed();
    idle = 299;
    await tick();
    expect(h.tracked).toHaveLength(1);
    idle = 300;
    await tick();
    expect(h.tracked[1]).toEqual({ idle: true, call: false, beat: 2 });
    expect(h.live().get(ME)).toEqual({ idle: true, call: false });
    idle = 2;
    await tick();
    expect(h.tracked[2]).toEqual({ idle: false, call: false, beat: 3 });
    h.loop.stop();
  });

  test('announces after a gap of more than 45 s between ticks (the machine slept)', async () => {
    const h = harness();
    h.loop.start();
    h.events.onSubscribed();
    await tick();
    expect(h.tracked).toHaveLength(1);
    vi.setSystemTime(Date.now() + 40_000);
    h.events.onJoin(ME);
    await tick();
    expect(h.tracked).toHaveLength(2);
    h.loop.stop();
  });

  test('announces the in-call flag at once when it changes, and only then', () => {
    const h = harness();
    h.loop.start();
    h.events.onSubscribed();
    setInCall(true);
    expect(h.tracked[1]).toEqual({ idle: false, call: true, beat: 2 });
    setInCall(true);
    expect(h.tracked).toHaveLength(2);
    setInCall(false);
    expect(h.tracked[2]).toEqual({ idle: false, call: false, beat: 3 });
    h.loop.stop();
  });

  test('a user with several applications is idle only when all are, in a call when any is', () => {
    const h = harness();
    h.loop.start();
    h.peer('ana', { idle: true }, { idle: false, call: true });
    expect(h.live().get('ana')).toEqual({ idle: false, call: true });
    h.peer('ana', { idle: true }, { idle: true });
    expect(h.live().get('ana')).toEqual({ idle: true, call: false });
    h.loop.stop();
  });

  test('after stopping: the channel is closed, the live map emptied, and a pending tick announces nothing', async () => {
    let release!: (n: number) => void;
    const h = harness();
    h.idleSeconds.mockImplementation(
      () =>
        new Promise<number>((r) => {
          release = r;
        }),
    );
    h.loop.start();
    h.events.onSubscribed();
    await tick();
    h.loop.stop();
    release(999);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.tracked).toHaveLength(1);
    expect(h.closed).toBe(1);
    expect(h.live().size).toBe(0);
    setInCall(true);
    expect(h.tracked).toHaveLength(1);
  });
});
