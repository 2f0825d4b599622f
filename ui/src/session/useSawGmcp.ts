// Whether this world has ever sent GMCP, kept in local storage per world: until it has, the map and the
// vitals wait to be opened, and from the first message on every session of the world shows them.
import { useCallback, useRef, useState } from 'react';
import { loadSawGmcp, storeSawGmcp } from '../dock/placement';

export function useSawGmcp(worldKey: string): { sawGmcp: boolean; heardGmcp: () => void } {
  const [sawGmcp, setSawGmcp] = useState(() => loadSawGmcp(worldKey));
  const saw = useRef(sawGmcp);
  const heardGmcp = useCallback(() => {
    if (saw.current) return;
    saw.current = true;
    storeSawGmcp(worldKey);
    setSawGmcp(true);
  }, [worldKey]);
  return { sawGmcp, heardGmcp };
}
