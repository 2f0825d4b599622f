// A callback whose identity never changes but which always runs the newest code it was given, so the
// memoised parts it is handed draw again only when what they show changes.
import { useCallback, useRef } from 'react';

export function useStable<A extends unknown[], R>(fn: (...args: A) => R): (...args: A) => R {
  const latest = useRef(fn);
  latest.current = fn;
  return useCallback((...args: A) => latest.current(...args), []);
}
