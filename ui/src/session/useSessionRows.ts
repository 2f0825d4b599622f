// The view's rows: the store the dock's output views read, each row keyed and its styles shared, the
// caps that follow whether the player is reading back, the notes the session writes itself, and what of
// them the screen reader speaks.
import { useCallback, useEffect, useRef } from 'react';
import { speak } from '../bridge/speech';
import { packLine, rowText, type NoteClass, type OutputRow } from '../output/rows';
import { StyleTable, type Line } from '../records/line';
import type { PluginPane } from '../plugins/approval';
import { effectiveCap } from '../output/scrollback';
import { useFrameRows } from '../output/useFrameRows';
import { spokenText } from './spoken';

const keyNumber = (key: string) => Number(key.slice(1));

// While `shown` is false (the tab is in the background) the store applies nothing. With `speakLines` the
// game output's new rows are spoken while the tab is in front (`onNewRows`, for the game's view).
export function useSessionRows(cap: number, shown = true, speakLines = false) {
  const capRef = useRef(cap);
  capRef.current = cap;
  const following = useRef(true);
  const paneFollowing = useRef(new Map<string, boolean>());
  const counter = useRef(0);
  const styles = useRef<StyleTable | null>(null);
  if (!styles.current) styles.current = new StyleTable();
  const store = useFrameRows(() => effectiveCap(capRef.current, following.current), shown);

  const lineRow = useCallback((line: Line, at?: number): OutputRow => packLine(`k${counter.current++}`, styles.current!.share(line), at), []);
  // The unfinished line keeps one key while it stays unfinished. When the game's next output finishes it
  // unchanged, the finished row takes that key, so its node stays and a reader following the log does not
  // read the line again.
  const unfinished = useRef<OutputRow | null>(null);
  const pendingRow = useCallback((line: Line | null): OutputRow | null => {
    const key = unfinished.current?.key ?? `k${counter.current++}`;
    unfinished.current = line ? packLine(key, styles.current!.share(line)) : null;
    return unfinished.current;
  }, []);
  const finish = useCallback((rows: OutputRow[]) => {
    const was = unfinished.current;
    if (!was) return;
    const text = rowText(was);
    const at = rows.findIndex((row) => rowText(row) === text);
    if (at < 0) return;
    rows[at] = { ...rows[at], key: was.key };
    unfinished.current = null;
  }, []);
  // What the player sent while the game's last line was unfinished: the back end ends that line when the
  // command reaches it, and the note belongs after it, as a terminal shows it. Such notes wait for the
  // batch that ends the line (its first prompt line, else all its lines) or for the line to go.
  const hasPending = useRef(false);
  const waiting = useRef<{ text: string; cls: NoteClass }[]>([]);
  const noteRows = useCallback((): OutputRow[] => {
    const rows = waiting.current.map(({ text, cls }): OutputRow => ({ key: `k${counter.current++}`, kind: 'note', text, cls }));
    waiting.current = [];
    return rows;
  }, []);
  const note = useCallback(
    (text: string, cls: NoteClass) => {
      waiting.current.push({ text, cls });
      if (cls === 'sent' && hasPending.current) return;
      store.append(noteRows());
    },
    [store, noteRows],
  );
  const batch = useCallback(
    (lines: readonly Line[], pending: Line | null) => {
      const rows = lines.map((l) => lineRow(l));
      finish(rows);
      if (waiting.current.length && (rows.length || !pending)) {
        const cut = lines.findIndex((l) => l.prompt) + 1 || rows.length;
        rows.splice(cut, 0, ...noteRows());
      }
      if (rows.length) store.append(rows);
      hasPending.current = pending !== null;
      store.setPending(pendingRow(pending));
    },
    [store, lineRow, pendingRow, finish, noteRows],
  );
  // The connection ended or starts anew: the unfinished line is gone, and what waited behind it goes now.
  const dropPending = useCallback(() => {
    hasPending.current = false;
    unfinished.current = null;
    if (waiting.current.length) store.append(noteRows());
    store.setPending(null);
  }, [store, noteRows]);
  const paneCap = useCallback((pane: PluginPane) => {
    const own = pane.scrollback || capRef.current;
    return paneFollowing.current.get(pane.name) === false ? effectiveCap(own, false) : own;
  }, []);
  // Rows made up to here are no news when they are drawn: those said already (the output's panel drawn
  // again), those made before the tab came to the front, before the speech was switched on, or before the
  // player last left or came back to the bottom. Keys count up.
  const toldUpTo = useRef(-1);
  const noNewsYet = useCallback(() => {
    toldUpTo.current = counter.current - 1;
  }, []);
  const onFollowingChange = useCallback((on: boolean) => {
    following.current = on;
    noNewsYet();
  }, [noNewsYet]);
  const onPaneFollowingChange = useCallback((pane: string, on: boolean) => {
    paneFollowing.current.set(pane, on);
  }, []);
  const shownRef = useRef(shown);
  shownRef.current = shown;
  useEffect(() => {
    if (shown) noNewsYet();
  }, [shown, noNewsYet]);
  // Before the views' effects, which tell of what they draw as soon as the speech is on.
  const wasSpeaking = useRef(speakLines);
  if (speakLines && !wasSpeaking.current) toldUpTo.current = counter.current - 1;
  wasSpeaking.current = speakLines;
  const speakNew = useCallback((rows: OutputRow[]) => {
    if (!shownRef.current) return;
    const news = rows.filter((row) => keyNumber(row.key) > toldUpTo.current);
    if (!news.length) return;
    toldUpTo.current = keyNumber(news[news.length - 1].key);
    speak(spokenText(news));
  }, []);
  const onNewRows = speakLines ? speakNew : undefined;

  return { store, lineRow, pendingRow, note, batch, dropPending, paneCap, onFollowingChange, onPaneFollowingChange, onNewRows };
}

export type SessionRows = ReturnType<typeof useSessionRows>;
