// Reconnection after a connection failed: attempts with a doubling wait, the toolbar's countdown text,
// and the one timer a waiting attempt holds.
import { useCallback, useEffect, useRef, useState } from 'react';
import { tn } from '../i18n/i18n';
import type { NoteClass } from '../output/rows';
import { reconnectAttempts, reconnectDelay, reconnectStatus } from './reconnect';

export interface ReconnectArgs {
  enabled: boolean;
  name: string;
  note: (text: string, cls: NoteClass) => void;
  retry: () => void;
}

export function useReconnect(args: ReconnectArgs) {
  const argsRef = useRef(args);
  argsRef.current = args;
  const [status, setStatus] = useState<string | null>(null);
  const attempts = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const cancel = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  }, []);

  // A connection starting now ends any wait; its attempt still counts until it proves live.
  const starting = useCallback(() => {
    cancel();
    setStatus(null);
  }, [cancel]);

  const reset = useCallback(() => {
    cancel();
    attempts.current = 0;
    setStatus(null);
  }, [cancel]);

  const alive = useCallback(() => {
    if (attempts.current === 0) return;
    attempts.current = 0;
    setStatus(null);
  }, []);

  const schedule = useCallback(() => {
    const { enabled, name, note } = argsRef.current;
    if (!enabled) return;
    attempts.current += 1;
    const n = attempts.current;
    if (n > reconnectAttempts) {
      attempts.current = 0;
      setStatus(null);
      note(tn('net.gaveUp', reconnectAttempts, { name }), 'error');
      return;
    }
    const delay = reconnectDelay(n);
    setStatus(reconnectStatus(delay, n));
    cancel();
    timer.current = setTimeout(() => {
      timer.current = null;
      argsRef.current.note('Reconnecting...', 'note');
      argsRef.current.retry();
    }, delay);
  }, [cancel]);

  useEffect(() => cancel, [cancel]);
  return { status, starting, reset, alive, schedule };
}

export type Reconnect = ReturnType<typeof useReconnect>;
