// The first connection at mount, and the notice of a game that moved: a world that signs in by itself
// waits for an undecided notice before connecting, so its login is not sent to the old address.
import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke } from '../bridge/invoke';
import type { Drift } from './prompts';

export type DriftOutcome = 'keep' | 'updated' | 'dismissed';

export function useFirstConnect(worldName: string | null, autoLogin: boolean, connect: () => void) {
  const [drift, setDrift] = useState<Drift | null>(null);
  const connectRef = useRef(connect);
  connectRef.current = connect;
  const driftHold = useRef(false);
  const autoLoginAtMount = useRef(autoLogin);
  const started = useRef(false);

  useEffect(() => {
    let live = true;
    const holdForDrift = !started.current && autoLoginAtMount.current;
    const firstConnect = !started.current;
    started.current = true;
    if (worldName === null) {
      if (firstConnect) connectRef.current();
      return;
    }
    if (firstConnect && !holdForDrift) connectRef.current();
    invoke<Drift | null>('catalogue_drift', { name: worldName })
      .then((answer) => {
        if (!live) return;
        if (answer) {
          driftHold.current = holdForDrift;
          setDrift(answer);
        } else if (holdForDrift) connectRef.current();
      })
      .catch(() => {
        if (live && holdForDrift) connectRef.current();
      });
    return () => {
      live = false;
    };
  }, [worldName]);

  const closeDrift = useCallback((outcome: DriftOutcome) => {
    setDrift(null);
    const held = driftHold.current;
    driftHold.current = false;
    if (held && outcome !== 'dismissed') connectRef.current();
  }, []);

  return { drift, closeDrift };
}
