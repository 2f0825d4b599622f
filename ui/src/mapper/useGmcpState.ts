// The session's GMCP data, polled while `on`; forgotten when it goes off. Failed polls are ignored, and an
// answer equal to the last one sets no state at all: React keeps every update it bails out of on the
// hook's queue until the component next draws, so a memoised panel that never draws again would keep
// one update, and the answer it holds, for every poll of the session.
import { useEffect, useRef, useState } from 'react';
import { invoke } from '../bridge/invoke';
import type { GmcpEntry } from './gmcp';

export function sameEntries(a: readonly GmcpEntry[], b: readonly GmcpEntry[]): boolean {
  return a.length === b.length && a.every((e, i) => e.package === b[i].package && e.data === b[i].data);
}

export function useGmcpState(sid: number, on: boolean, everyMs: number): GmcpEntry[] {
  const [entries, setEntries] = useState<GmcpEntry[]>([]);
  const shown = useRef(entries);
  useEffect(() => {
    const show = (next: GmcpEntry[]) => {
      if (sameEntries(shown.current, next)) return;
      shown.current = next;
      setEntries(next);
    };
    if (!on) {
      show([]);
      return;
    }
    let live = true;
    const poll = () => {
      invoke<GmcpEntry[]>('gmcp_state', { sid })
        .then((answer) => {
          if (!live) return;
          show(Array.isArray(answer) ? answer : []);
        })
        .catch(() => {});
    };
    poll();
    const timer = setInterval(poll, everyMs);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [sid, on, everyMs]);
  return entries;
}
