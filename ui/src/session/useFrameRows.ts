// The session's output and pane rows, changed at most once a frame however many batches arrive: rows
// wait in a queue that never holds more than the list could keep, and the next frame applies them all
// (and the newest unfinished line) in one change, so a flood costs one render a frame.
// Each change that scrolls the output repaints the whole output area, and in the web view's software
// path a painted frame costs tens of milliseconds whatever it shows. So a row after a quiet spell shows
// on the next frame, while rows that keep coming are applied at most once per `paceMs`; and a session
// whose tab is in the background applies nothing: its rows wait (within the cap) until it is shown.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { ChunkedList } from '../output/list';
import type { OutputRow, RowList } from '../output/rows';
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

export interface FrameRows {
  // The game's rows with the unfinished line last.
  gameRows: RowList;
  paneRows: ReadonlyMap<string, Rows>;
  append: (rows: readonly OutputRow[]) => void;
  setPending: (row: OutputRow | null) => void;
  appendPane: (pane: string, rows: readonly OutputRow[], limit: number) => void;
}

// `limit` is read when rows arrive and when they are applied: the cap changes with following. While
// `shown` is false nothing is applied.
export function useFrameRows(limit: () => number, shown = true): FrameRows {
  const [rows, setRows] = useState<Rows>(noRows);
  const [pending, setPendingRow] = useState<OutputRow | null>(null);
  const [paneRows, setPaneRows] = useState<ReadonlyMap<string, Rows>>(new Map());
  const limitRef = useRef(limit);
  limitRef.current = limit;
  const queue = useRef({
    rows: [] as OutputRow[],
    pending: undefined as OutputRow | null | undefined,
    panes: new Map<string, { rows: OutputRow[]; limit: number }>(),
    frame: null as number | null,
    wait: null as ReturnType<typeof setTimeout> | null,
    appliedAt: -Infinity,
    shown,
  });
  queue.current.shown = shown;

  const apply = useCallback(() => {
    const q = queue.current;
    q.frame = null;
    q.appliedAt = now();
    if (q.rows.length) {
      const added = q.rows;
      q.rows = [];
      const cap = limitRef.current();
      setRows((current) => appendTrimmed(current, added, cap));
    }
    if (q.pending !== undefined) {
      setPendingRow(q.pending);
      q.pending = undefined;
    }
    if (q.panes.size) {
      const panes = q.panes;
      q.panes = new Map();
      setPaneRows((current) => {
        const next = new Map(current);
        for (const [name, { rows: added, limit: cap }] of panes) next.set(name, appendTrimmed(current.get(name) ?? noRows, added, cap));
        return next;
      });
    }
  }, []);

  const schedule = useCallback(() => {
    const q = queue.current;
    if (!q.shown || q.frame !== null || q.wait !== null) return;
    const early = q.appliedAt + paceMs - now();
    if (early <= 0) {
      q.frame = nextFrame(apply);
      return;
    }
    q.wait = setTimeout(() => {
      q.wait = null;
      if (q.shown && q.frame === null) q.frame = nextFrame(apply);
    }, early);
  }, [apply]);

  // Shown again: what waited is applied on the next frame.
  useEffect(() => {
    const q = queue.current;
    if (shown && (q.rows.length || q.pending !== undefined || q.panes.size)) schedule();
  }, [shown, schedule]);

  useEffect(
    () => () => {
      const q = queue.current;
      if (q.frame !== null) cancelFrame(q.frame);
      if (q.wait !== null) clearTimeout(q.wait);
      q.frame = null;
      q.wait = null;
    },
    [],
  );

  const append = useCallback(
    (added: readonly OutputRow[]) => {
      if (!added.length) return;
      push(queue.current.rows, added, limitRef.current());
      schedule();
    },
    [schedule],
  );
  const setPending = useCallback(
    (row: OutputRow | null) => {
      queue.current.pending = row;
      schedule();
    },
    [schedule],
  );
  const appendPane = useCallback(
    (pane: string, added: readonly OutputRow[], cap: number) => {
      const panes = queue.current.panes;
      const entry = panes.get(pane) ?? { rows: [], limit: cap };
      entry.limit = cap;
      push(entry.rows, added, cap);
      panes.set(pane, entry);
      schedule();
    },
    [schedule],
  );

  const gameRows: RowList = useMemo(() => (pending ? rows.change(0, [pending]) : rows), [rows, pending]);
  return { gameRows, paneRows, append, setPending, appendPane };
}
