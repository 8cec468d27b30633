// The presence loop of one company and user: announces this application on the company's channel,
// renews the announcement, and turns what the channel lists into each user's live entry.
import type { LiveEntry, LiveMap, PresenceMeta } from '../types';
import type { PresenceChannel, PresenceEvents, PresenceSnapshot } from '../services/presence';
import { IDLE_THRESHOLD_SECONDS } from './idle';
import { isInCall, onInCallChange } from './inCall';

export const PRESENCE_TICK_MS = 15_000;
export const SLEEP_GAP_MS = 45_000;
export const RENEWAL_AGE_MS = 60_000;
export const PEER_EXPIRY_MS = 150_000;

export interface PresenceLoopOptions {
  ownId: string;
  open: (events: PresenceEvents) => PresenceChannel;
  idleSeconds: () => Promise<number>;
  onLive: (live: LiveMap) => void;
  idleThresholdSeconds?: number;
}

function sameLive(a: LiveMap, b: LiveMap): boolean {
  if (a.size !== b.size) return false;
  for (const [key, entry] of a) {
    const other = b.get(key);
    if (!other || other.idle !== entry.idle || other.call !== entry.call) return false;
  }
  return true;
}

export class PresenceLoop {
  private idle = false;
  private closed = false;
  private beat = 0;
  private lastTick = Date.now();
  private readonly lastJoin = new Map<string, number>();
  private snapshot: PresenceSnapshot = {};
  private live: LiveMap = new Map();
  private channel: PresenceChannel | null = null;
  private timer: ReturnType<typeof setInterval> | null = null;
  private dropInCall: (() => void) | null = null;
  private readonly threshold: number;

  constructor(private readonly opts: PresenceLoopOptions) {
    this.threshold = opts.idleThresholdSeconds ?? IDLE_THRESHOLD_SECONDS;
  }

  start(): void {
    this.lastTick = Date.now();
    this.channel = this.opts.open({
      onJoin: (key) => {
        this.lastJoin.set(key, Date.now());
      },
      onSync: (state) => {
        this.snapshot = state;
        this.recompute();
      },
      onSubscribed: () => this.announce(),
    });
    this.dropInCall = onInCallChange(() => this.announce());
    this.timer = setInterval(() => {
      void this.tick();
    }, PRESENCE_TICK_MS);
  }

  stop(): void {
    this.closed = true;
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
    this.dropInCall?.();
    this.dropInCall = null;
    this.channel?.close();
    this.channel = null;
    this.snapshot = {};
    this.setLive(new Map());
  }

  private announce(): void {
    if (this.closed || !this.channel) return;
    this.beat += 1;
    const meta: PresenceMeta = { idle: this.idle, call: isInCall(), beat: this.beat };
    this.channel.track(meta);
  }

  private async tick(): Promise<void> {
    const now = Date.now();
    const afterGap = now - this.lastTick > SLEEP_GAP_MS;
    this.lastTick = now;
    let idleNow = this.idle;
    try {
      idleNow = (await this.opts.idleSeconds()) >= this.threshold;
    } catch {
      // Idleness stays as it was.
    }
    if (this.closed) return;
    const own = this.lastJoin.get(this.opts.ownId);
    if (idleNow !== this.idle || afterGap || own === undefined || now - own >= RENEWAL_AGE_MS) {
      this.idle = idleNow;
      this.announce();
    }
    this.recompute();
  }

  private recompute(): void {
    if (this.closed) return;
    const now = Date.now();
    const next = new Map<string, LiveEntry>();
    for (const [key, metas] of Object.entries(this.snapshot)) {
      if (!this.lastJoin.has(key)) this.lastJoin.set(key, now);
      if (!metas || metas.length === 0) continue;
      const fresh = key === this.opts.ownId || now - this.lastJoin.get(key)! < PEER_EXPIRY_MS;
      if (!fresh) continue;
      next.set(key, { idle: metas.every((m) => m.idle === true), call: metas.some((m) => m.call === true) });
    }
    this.setLive(next);
  }

  private setLive(next: LiveMap): void {
    if (sameLive(this.live, next)) return;
    this.live = next;
    this.opts.onLive(next);
  }
}
