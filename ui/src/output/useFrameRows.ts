// The session's output and pane rows, changed at most once a frame however many batches arrive: rows
// wait in a queue that never holds more than the list could keep, and the next frame applies them all
// (and the newest unfinished line) in one change. The rows live in a store outside React state, so the
// frame draws only the views that show them (`useGameRows`, `usePaneRows`), never the session view.
// In the web view's software path any change to the output's scroll box (a scroll, a row added, the
// content growing) repaints the whole box, tens of milliseconds of work. So a row after a quiet spell
// shows on the next frame, while rows that keep coming are applied at most once per `paceMs`; and a session
// whose tab is in the background applies nothing: its rows wait (within the cap) until it is shown.
// A change of a few rows is applied and drawn at once, before the next frame: applied in a frame and
// drawn in a task after it, it would cost a second frame, and WebKit paints and sends a whole frame even
// when nothing in it changed.
import { useEffect, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import { Collector } from './collect';
import { ChunkedList } from './list';
import type { OutputRow, RowList } from './rows';
import { appendTrimmed, trimStep } from './scrollback';

type Rows = ChunkedList<OutputRow>;
export const noRows: Rows = ChunkedList.of([]);

const nextFrame: (run: () => void) => number =
  typeof requestAnimationFrame === 'function' ? (run) => requestAnimationFrame(run) : (run) => setTimeout(run, 16) as unknown as number;
const cancelFrame: (id: number) => void =
  typeof cancelAnimationFrame === 'function' ? (id) => cancelAnimationFrame(id) : (id) => clearTimeout(id);

// The shortest time between two changes while rows keep arriving.
export const paceMs = 100;

const now = () => (typeof performance === 'object' ? performance.now() : Date.now());

// Rows beyond what the list keeps would be cut at once: the queue drops them already.
function push(queue: OutputRow[], added: readonly OutputRow[], limit: number): void {
  for (const row of added) queue.push(row);
  if (queue.length > limit + trimStep(limit)) queue.splice(0, queue.length - limit);
}

// At most this many new rows (in the game or in any pane) are applied and drawn at once, in a task
// before the next frame; a flood's larger pieces wait for a frame and are drawn in the task after it, so
// the frame after a keystroke never waits for them.
export const inFrameRows = 16;

// `atOnce` when the change was applied in a task of its own, to be drawn before the next frame.
type Listener = (atOnce: boolean) => void;

function listen(set: Set<Listener>, listener: Listener): () => void {
  set.add(listener);
  return () => set.delete(listener);
}

// `limit` is read when rows arrive and when they are applied: the cap changes with following.
export class FrameRows {
  #limit: () => number;
  #rows: Rows = noRows;
  #pending: OutputRow | null = null;
  #gameRows: RowList = noRows;
  #paneRows: ReadonlyMap<string, Rows> = new Map();
  #queue = {
    rows: [] as OutputRow[],
    pending: undefined as OutputRow | null | undefined,
    panes: new Map<string, { rows: OutputRow[]; limit: number }>(),
  };
  #frame: number | null = null;
  #wait: ReturnType<typeof setTimeout> | null = null;
  #appliedAt = -Infinity;
  #shown = true;
  #gameListeners = new Set<Listener>();
  #paneListeners = new Set<Listener>();

  #collector: Collector;

  constructor(limit: () => number, collector = new Collector()) {
    this.#limit = limit;
    this.#collector = collector;
  }

  setLimit(limit: () => number): void {
    this.#limit = limit;
  }

  // Hidden, nothing is applied; shown again, what waited is applied on the next frame.
  setShown(shown: boolean): void {
    if (this.#shown === shown) return;
    this.#shown = shown;
    const q = this.#queue;
    if (shown && (q.rows.length || q.pending !== undefined || q.panes.size)) this.#schedule();
  }

  // The game's rows with the unfinished line last.
  gameRows = (): RowList => this.#gameRows;
  paneRows = (pane: string): Rows => this.#paneRows.get(pane) ?? noRows;
  subscribeGame = (listener: Listener) => listen(this.#gameListeners, listener);
  subscribePanes = (listener: Listener) => listen(this.#paneListeners, listener);

  append = (added: readonly OutputRow[]): void => {
    if (!added.length) return;
    push(this.#queue.rows, added, this.#limit());
    this.#schedule();
  };

  setPending = (row: OutputRow | null): void => {
    this.#queue.pending = row;
    this.#schedule();
  };

  appendPane = (pane: string, added: readonly OutputRow[], cap: number): void => {
    const panes = this.#queue.panes;
    const entry = panes.get(pane) ?? { rows: [], limit: cap };
    entry.limit = cap;
    push(entry.rows, added, cap);
    panes.set(pane, entry);
    this.#schedule();
  };

  // A frame still waiting is dropped with the view that owned it.
  dispose(): void {
    if (this.#frame !== null) cancelFrame(this.#frame);
    if (this.#wait !== null) clearTimeout(this.#wait);
    this.#frame = null;
    this.#wait = null;
    this.#collector.dispose();
  }

  #schedule(): void {
    if (!this.#shown || this.#frame !== null || this.#wait !== null) return;
    const early = Math.max(0, this.#appliedAt + paceMs - now());
    this.#wait = setTimeout(() => {
      this.#wait = null;
      if (!this.#shown || this.#frame !== null) return;
      // A few rows go in now, in a task before the next frame, as a page that appends a row and scrolls
      // does: applied from a frame's callback, the view's scroll would land after that frame's scroll
      // steps and ask for another frame to tell of it.
      if (this.#few()) this.#apply(true);
      else this.#frame = nextFrame(() => this.#apply(false));
    }, early);
  }

  #few(): boolean {
    const q = this.#queue;
    if (q.rows.length > inFrameRows) return false;
    for (const { rows } of q.panes.values()) if (rows.length > inFrameRows) return false;
    return true;
  }

  #trimmed(rows: Rows, added: readonly OutputRow[], cap: number): Rows {
    this.#collector.rowsStored(added.length);
    return appendTrimmed(rows, added, cap);
  }

  #apply = (atOnce: boolean): void => {
    const q = this.#queue;
    this.#frame = null;
    this.#appliedAt = now();
    let game = false;
    if (q.rows.length) {
      const added = q.rows;
      q.rows = [];
      this.#rows = this.#trimmed(this.#rows, added, this.#limit());
      game = true;
    }
    if (q.pending !== undefined) {
      game ||= q.pending !== this.#pending;
      this.#pending = q.pending;
      q.pending = undefined;
    }
    if (game) {
      this.#gameRows = this.#pending ? this.#rows.change(0, [this.#pending]) : this.#rows;
      for (const listener of this.#gameListeners) listener(atOnce);
    }
    if (q.panes.size) {
      const panes = q.panes;
      q.panes = new Map();
      const next = new Map(this.#paneRows);
      for (const [name, { rows: added, limit }] of panes) next.set(name, this.#trimmed(this.paneRows(name), added, limit));
      this.#paneRows = next;
      for (const listener of this.#paneListeners) listener(atOnce);
    }
  };
}

// One store for the life of the view that makes it; while `shown` is false it applies nothing.
export function useFrameRows(limit: () => number, shown = true): FrameRows {
  const store = useRef<FrameRows | null>(null);
  if (!store.current) store.current = new FrameRows(limit);
  store.current.setLimit(limit);
  const current = store.current;
  useEffect(() => current.setShown(shown), [current, shown]);
  useEffect(() => () => current.dispose(), [current]);
  return current;
}

// A reader's copy of the store's rows. A few rows are drawn as they are applied, before the next frame,
// so one frame shows them; a flood's are drawn in a task after the frame that applied them rather than
// inside it (as a store read with useSyncExternalStore would be), so the frame after a keystroke paints
// the typed character without waiting for them.
function useStoreRows<T>(subscribe: (listener: Listener) => () => void, read: () => T, key: string): T {
  const [rows, setRows] = useState(read);
  const readRef = useRef(read);
  readRef.current = read;
  useEffect(() => {
    const update = (atOnce = false) => {
      if (atOnce) flushSync(() => setRows(readRef.current()));
      else setRows(readRef.current());
    };
    // Rows applied between this reader's render and now.
    update();
    return subscribe(update);
  }, [subscribe, key]);
  return rows;
}

export function useGameRows(store: FrameRows): RowList {
  return useStoreRows(store.subscribeGame, store.gameRows, '');
}

// A pane's rows; a frame that brings rows to other panes leaves this one's readers alone.
export function usePaneRows(store: FrameRows, pane: string): Rows {
  return useStoreRows(store.subscribePanes, () => store.paneRows(pane), pane);
}
