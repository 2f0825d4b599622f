// The session's GMCP data, polled while `on`; forgotten when it goes off. While `paused` (its session's
// tab is in the background) it is kept but not polled: each poll wakes the back end and the web view.
// Failed polls are ignored, and an answer equal to the last one keeps the last array, so its readers do
// not draw again.
import { useEffect, useState } from 'react';
import { invoke } from '../bridge/invoke';
import type { GmcpEntry } from './gmcp';

export function sameEntries(a: readonly GmcpEntry[], b: readonly GmcpEntry[]): boolean {
  return a.length === b.length && a.every((e, i) => e.package === b[i].package && e.data === b[i].data);
}

export function useGmcpState(sid: number, on: boolean, everyMs: number, paused = false): GmcpEntry[] {
  const [entries, setEntries] = useState<GmcpEntry[]>([]);
  useEffect(() => {
    if (!on) {
      setEntries([]);
      return;
    }
    if (paused) return;
    let live = true;
    const poll = () => {
      invoke<GmcpEntry[]>('gmcp_state', { sid })
        .then((answer) => {
          if (!live) return;
          const next = Array.isArray(answer) ? answer : [];
          setEntries((current) => (sameEntries(current, next) ? current : next));
        })
        .catch(() => {});
    };
    poll();
    const timer = setInterval(poll, everyMs);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [sid, on, everyMs, paused]);
  return entries;
}
