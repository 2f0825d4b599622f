// The session's GMCP data, polled while `on`; forgotten when it goes off. Failed polls are ignored.
import { useEffect, useState } from 'react';
import { invoke } from '../bridge/invoke';
import type { GmcpEntry } from './gmcp';

export function useGmcpState(sid: number, on: boolean, everyMs: number): GmcpEntry[] {
  const [entries, setEntries] = useState<GmcpEntry[]>([]);
  useEffect(() => {
    if (!on) {
      setEntries([]);
      return;
    }
    let live = true;
    const poll = () => {
      invoke<GmcpEntry[]>('gmcp_state', { sid })
        .then((answer) => {
          if (live) setEntries(Array.isArray(answer) ? answer : []);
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
