// The view's rows: the store the dock's output views read, each row keyed and its styles shared, the
// caps that follow whether the player is reading back, and the notes the session writes itself.
import { useCallback, useRef } from 'react';
import type { NoteClass, OutputRow } from '../output/rows';
import { StyleTable, type Line } from '../records/line';
import type { PluginPane } from '../plugins/approval';
import { effectiveCap } from './scrollback';
import { useFrameRows } from './useFrameRows';

// While `shown` is false (the tab is in the background) the store applies nothing.
export function useSessionRows(cap: number, shown = true) {
  const capRef = useRef(cap);
  capRef.current = cap;
  const following = useRef(true);
  const paneFollowing = useRef(new Map<string, boolean>());
  const counter = useRef(0);
  const styles = useRef<StyleTable | null>(null);
  if (!styles.current) styles.current = new StyleTable();
  const store = useFrameRows(() => effectiveCap(capRef.current, following.current), shown);

  const lineRow = useCallback((line: Line, at?: number): OutputRow => ({
    key: `k${counter.current++}`,
    kind: 'line',
    line: styles.current!.share(line),
    ...(at === undefined ? {} : { at }),
  }), []);
  const pendingRow = useCallback(
    (line: Line | null): OutputRow | null => (line ? { key: 'pending', kind: 'line', line: styles.current!.share(line) } : null),
    [],
  );
  const note = useCallback(
    (text: string, cls: NoteClass) => store.append([{ key: `k${counter.current++}`, kind: 'note', text, cls }]),
    [store],
  );
  const paneCap = useCallback((pane: PluginPane) => {
    const own = pane.scrollback || capRef.current;
    return paneFollowing.current.get(pane.name) === false ? effectiveCap(own, false) : own;
  }, []);
  const onFollowingChange = useCallback((on: boolean) => {
    following.current = on;
  }, []);
  const onPaneFollowingChange = useCallback((pane: string, on: boolean) => {
    paneFollowing.current.set(pane, on);
  }, []);

  return { store, lineRow, pendingRow, note, paneCap, onFollowingChange, onPaneFollowingChange };
}

export type SessionRows = ReturnType<typeof useSessionRows>;
