// The call's media figures, sampled every 2 s while enabled.
import { useEffect, useState } from 'react';
import { useMaybeRoomContext } from '@livekit/components-react';
import { RateMemory, SAMPLE_PERIOD_MS, sampleCall, type CallStatsReport } from './stats';

// The latest sample of the call's figures while enabled: one at once, then one every 2 s. Turning
// it off (or a new room) stops the timer, drops samples still running and forgets the rates.
export function useCallStats(enabled: boolean): CallStatsReport | null {
  const room = useMaybeRoomContext();
  const [report, setReport] = useState<CallStatsReport | null>(null);
  useEffect(() => {
    if (!enabled || !room) return;
    let stopped = false;
    let running = false;
    const memory = new RateMemory();
    const sample = async () => {
      if (running) return;
      running = true;
      try {
        const next = await sampleCall(room, memory);
        if (!stopped) setReport(next);
      } catch (error) {
        if (!stopped) console.warn('estadísticas de la llamada', error);
      } finally {
        running = false;
      }
    };
    void sample();
    const timer = setInterval(() => void sample(), SAMPLE_PERIOD_MS);
    return () => {
      stopped = true;
      clearInterval(timer);
      setReport(null);
    };
  }, [enabled, room]);
  return report;
}
