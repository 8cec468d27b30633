// Opening a realtime channel so that it is always joined anew. The client hands back the channel of a
// topic it still holds, and a channel that is leaving (its opener just closed it) neither joins again
// nor reports anything: a screen opened again at once (a remount, a switch back) would then hear
// nothing at all. So an opener of a topic that is still leaving waits until it has left.
import type { RealtimeChannel } from '@supabase/supabase-js';
import type { Backend } from '../service';

type ChannelParams = Parameters<Backend['channel']>[1];

const leaving = new WeakMap<Backend, Map<string, Promise<unknown>>>();

export interface OpenChannel {
  // The joined channel, once it was opened (null while an earlier one of the topic is leaving).
  current: () => RealtimeChannel | null;
  close: () => void;
}

// `setup` adds the listeners and subscribes; it runs once the topic is free.
export function openChannel(
  client: Backend,
  topic: string,
  params: ChannelParams,
  setup: (channel: RealtimeChannel) => RealtimeChannel,
): OpenChannel {
  let map = leaving.get(client);
  if (!map) {
    map = new Map();
    leaving.set(client, map);
  }
  const pending = map;
  let channel: RealtimeChannel | null = null;
  let closed = false;
  const start = () => {
    if (!closed) channel = setup(client.channel(topic, params));
  };
  const before = pending.get(topic);
  if (before) void before.then(start, start);
  else start();
  return {
    current: () => channel,
    close: () => {
      closed = true;
      if (!channel) return;
      const gone = client.removeChannel(channel).finally(() => {
        if (pending.get(topic) === gone) pending.delete(topic);
      });
      pending.set(topic, gone);
      channel = null;
    },
  };
}
