import { describe, expect, test, vi } from 'vitest';
import type { RealtimeChannel } from '@supabase/supabase-js';
import type { Backend } from '../service';
import { openChannel } from './realtime';

// A client that, like the real one, hands back the channel of a topic it still holds, and lets a
// removal finish when the test says so.
function client() {
  const held = new Map<string, { topic: string; n: number }>();
  let made = 0;
  const removals: (() => void)[] = [];
  const fake = {
    channel: (topic: string) => {
      let ch = held.get(topic);
      if (!ch) {
        ch = { topic, n: ++made };
        held.set(topic, ch);
      }
      return ch as unknown as RealtimeChannel;
    },
    removeChannel: (ch: { topic: string }) =>
      new Promise<string>((done) =>
        removals.push(() => {
          held.delete(ch.topic);
          done('ok');
        }),
      ),
  };
  return { fake: fake as unknown as Backend, removals };
}

const numbered = (ch: RealtimeChannel) => (ch as unknown as { n: number }).n;

describe('openChannel', () => {
  test('a topic opened again while it is leaving waits and gets a channel of its own', async () => {
    const { fake, removals } = client();
    const setup = vi.fn((ch: RealtimeChannel) => ch);
    const first = openChannel(fake, 'conv:1', undefined, setup);
    first.close();
    const second = openChannel(fake, 'conv:1', undefined, setup);
    expect(setup).toHaveBeenCalledTimes(1);
    expect(second.current()).toBeNull();
    removals[0]!();
    await vi.waitFor(() => expect(setup).toHaveBeenCalledTimes(2));
    expect(numbered(second.current()!)).toBe(2);
  });

  test('closed before its turn came, it never opens; other topics open at once', async () => {
    const { fake, removals } = client();
    const setup = vi.fn((ch: RealtimeChannel) => ch);
    openChannel(fake, 'conv:1', undefined, setup).close();
    const waiting = openChannel(fake, 'conv:1', undefined, setup);
    waiting.close();
    expect(numbered(openChannel(fake, 'conv:2', undefined, setup).current()!)).toBe(2);
    removals[0]!();
    await Promise.resolve();
    await Promise.resolve();
    expect(setup).toHaveBeenCalledTimes(2);
    expect(waiting.current()).toBeNull();
  });
});
