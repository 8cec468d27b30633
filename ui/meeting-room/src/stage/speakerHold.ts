// The speaker view follows the room's active speakers, but changes at most once every 1,500 ms:
// the first remote speaker is taken at once, a later one waits out the rest of the hold.
export const SPEAKER_HOLD_MS = 1500;

export class SpeakerHold {
  current: string | null = null;
  private changedAt = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly onChange: (identity: string) => void) {}

  // Speakers as the media server orders them; the local participant is never the speaker.
  update(speakers: { identity: string; isLocal: boolean }[]) {
    this.cancel();
    const next = speakers.find((s) => !s.isLocal)?.identity;
    if (next === undefined || next === this.current) return;
    const wait = Math.max(0, SPEAKER_HOLD_MS - (Date.now() - this.changedAt));
    this.timer = setTimeout(() => {
      this.timer = null;
      this.current = next;
      this.changedAt = Date.now();
      this.onChange(next);
    }, wait);
  }

  cancel() {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}
