// The session's GMCP data, polled while `on`; forgotten when it goes off. While `paused` (its session's
// tab is in the background) it is kept but not polled: each poll wakes the back end and the web view.
// Failed polls are ignored, and an answer equal to the last one sets no state at all: React keeps every
// update it bails out of on the hook's queue until the component next draws, so a memoised panel that
// never draws again would keep one update, and the answer it holds, for every poll of the session.
import { useEffect, useRef, useState } from 'react';
import { invoke } from '../bridge/invoke';
import { gmcpPackages, type GmcpEntry } from './gmcp';

export function sameEntries(a: readonly GmcpEntry[], b: readonly GmcpEntry[]): boolean {
  return a.length === b.length && a.every((e, i) => e.package === b[i].package && e.data === b[i].data);
}

// With `paths`, only the packages those paths read are asked for, and the versions of the last answer
// go back, so a poll while none of them changed is answered with null and costs nothing; with no path
// at all there is nothing to read and nothing is asked. Without `paths` the whole store comes each time.
export function useGmcpState(sid: number, on: boolean, everyMs: number, paused = false, paths?: readonly string[]): GmcpEntry[] {
  const [entries, setEntries] = useState<GmcpEntry[]>([]);
  const shown = useRef(entries);
  const packagesKey = paths ? JSON.stringify(gmcpPackages(paths)) : null;
  useEffect(() => {
    const show = (next: GmcpEntry[]) => {
      if (sameEntries(shown.current, next)) return;
      shown.current = next;
      setEntries(next);
    };
    const packages = packagesKey === null ? null : (JSON.parse(packagesKey) as string[]);
    if (!on || packages?.length === 0) {
      show([]);
      return;
    }
    if (paused) return;
    let live = true;
    let versions: string[] | null = null;
    const poll = () => {
      const args = packages ? { sid, packages, versions } : { sid };
      invoke<GmcpEntry[] | null>('gmcp_state', args)
        .then((answer) => {
          if (!live) return;
          if (packages && answer === null) return;
          const next = Array.isArray(answer) ? answer : [];
          if (packages) versions = next.map((e) => e.version ?? '');
          show(next);
        })
        .catch(() => {});
    };
    poll();
    const timer = setInterval(poll, everyMs);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [sid, on, everyMs, paused, packagesKey]);
  return entries;
}
