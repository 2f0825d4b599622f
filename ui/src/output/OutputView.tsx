// A scrolling list of output rows that keeps only the rows near the visible area in the document.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ClipboardEvent, type CSSProperties, type MouseEvent, type RefObject } from 'react';
import type { Palette } from '../records/records';
import { t, tn } from '../i18n/i18n';
import { noteColors } from '../blocks/theme';
import { spanStyle } from './colors';
import { charsPerLine, RowLayout } from './layout';
import { DrawnText } from './DrawnText';
import { clockText, refineMatches, rowLength, spansOf, textBetween, type FindResult, type OutputRow, type RowList, type RowPoint } from './rows';

// Pages the output a screen up (-1) or down (1), as the scroll box's own PageUp and PageDown do.
export type OutputPager = (direction: -1 | 1) => void;

export interface OutputViewProps {
  rows: RowList;
  palette: Palette;
  boldBright: boolean;
  timestamps?: boolean;
  onFollowingChange?: (following: boolean) => void;
  onMakeTrigger?: (text: string) => void;
  hotkey?: boolean;
  // The output's name for screen readers.
  label?: string;
  // Set while the view is mounted, for keys pressed elsewhere (the command line) to page it.
  pager?: RefObject<OutputPager | null>;
  // Told, once a change is drawn, of the rows it added while the view follows, in order: what the log
  // tells a screen reader as news. A burst tells only the rows it draws.
  onNewRows?: (rows: OutputRow[]) => void;
}

const noMatches: number[] = [];
const estimatedRowHeight = 19;
const overscan = 16;
// Rows beyond the visible area are drawn up to `overscan` of them and this far, so a few huge rows never
// put megabytes of text in the document at once.
const overscanPx = 600;
const followSlackPx = 40;
const paddingPx = 8;

interface RowProps {
  row: OutputRow;
  palette: Palette;
  boldBright: boolean;
  timestamps: boolean;
  current: boolean;
  observer: ResizeObserver | null;
}

// A row knows nothing of its place: the drawn rows flow inside one positioned window, so rows that merely
// move (rows above them left the list) are not touched at all.
const Row = memo(function Row({ row, palette, boldBright, timestamps, current, observer }: RowProps) {
  const cls = row.kind === 'note' ? `row note ${row.cls}` : 'row';
  const measure = useCallback(
    (el: HTMLDivElement | null) => {
      if (!el || !observer) return;
      observer.observe(el);
      return () => observer.unobserve(el);
    },
    [observer],
  );
  return (
    <div ref={measure} className={current ? `${cls} current-match` : cls} data-row-key={row.key}>
      {timestamps && row.kind === 'line' && row.at !== undefined && (
        <span className="row-time">{clockText(row.at)} </span>
      )}
      <span className="row-text">
        {row.kind === 'note'
          ? row.text
          : spansOf(row).map((span, i) => (
              <span key={i} style={spanStyle(span.style, palette, boldBright)}>
                <DrawnText text={span.text} />
              </span>
            ))}
      </span>
    </div>
  );
});

interface Selected {
  anchor: RowPoint;
  focus: RowPoint;
}

export function OutputView({
  rows,
  palette,
  boldBright,
  timestamps = false,
  onFollowingChange,
  onMakeTrigger,
  hotkey = false,
  label,
  pager,
  onNewRows,
}: OutputViewProps) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const [following, setFollowing] = useState(true);
  const followingRef = useRef(true);
  const [newLines, setNewLines] = useState(0);
  const lastCount = useRef(rows.length);
  const selection = useRef<Selected | null>(null);
  const syncSelection = useRef<() => void>(() => {});
  const [menu, setMenu] = useState<{ x: number; y: number; text: string } | null>(null);

  const [findOpen, setFindOpen] = useState(false);
  const [query, setQuery] = useState('');
  const [current, setCurrent] = useState(0);
  const queryInput = useRef<HTMLInputElement>(null);
  // What had the focus when the find bar or the menu opened: the focus goes back there when they close,
  // not to the document, where a screen reader says nothing.
  const opener = useRef<Element | null>(null);
  const focusBack = () => {
    const back = opener.current;
    opener.current = null;
    (back instanceof HTMLElement && back !== document.body && back.isConnected ? back : scrollRef.current)?.focus();
  };

  const layout = useRef<RowLayout>(null);
  layout.current ??= new RowLayout(estimatedRowHeight, (row) => rowLength(row as OutputRow));
  const rowLayout = layout.current;
  const [perLine, setPerLine] = useState(Infinity);
  rowLayout.setPerLine(perLine);
  rowLayout.update(rows);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewHeight, setViewHeight] = useState(0);
  const [, setMeasured] = useState(0);
  const [observer, setObserver] = useState<ResizeObserver | null>(null);
  // The index of the first drawn row as last committed, for the observer to place what it measures.
  const drawnFirst = useRef(0);

  // One observer measures every drawn row after layout, so drawing a row never forces a layout of its own.
  useEffect(() => {
    // The most common measured height becomes the guess for rows not yet drawn, so a new one-line row
    // measures as guessed and moves no offset.
    const seen = new Map<number, number>();
    let usual = 0;
    const rowObserver = new ResizeObserver((entries) => {
      let changed = false;
      for (const entry of entries) {
        const el = entry.target as HTMLElement;
        const height = entry.borderBoxSize?.[0]?.blockSize ?? el.offsetHeight;
        // A hidden view (a tab in the background) reports nothing worth keeping.
        if (!el.parentElement || height === 0) continue;
        const index = drawnFirst.current + Array.prototype.indexOf.call(el.parentElement.children, el);
        changed = rowLayout.measure(index, el.dataset.rowKey ?? '', height) || changed;
        if (rowLayout.lines(index) !== 1) continue;
        if (seen.size > 64) seen.clear();
        const n = (seen.get(height) ?? 0) + 1;
        seen.set(height, n);
        if (n > (seen.get(usual) ?? 0)) usual = height;
      }
      if (usual > 0) rowLayout.guess = usual;
      if (changed) {
        rowLayout.settle();
        setMeasured((n) => n + 1);
      }
    });
    setObserver(rowObserver);
    const el = scrollRef.current!;
    const viewObserver = new ResizeObserver(() => {
      setViewHeight(el.clientHeight);
      setPerLine(charsPerLine(el));
    });
    viewObserver.observe(el);
    return () => {
      rowObserver.disconnect();
      viewObserver.disconnect();
    };
  }, [rowLayout]);

  const changeFollowing = useCallback(
    (next: boolean) => {
      if (followingRef.current === next) return;
      followingRef.current = next;
      setFollowing(next);
      if (next) setNewLines(0);
      onFollowingChange?.(next);
    },
    [onFollowingChange],
  );

  const contentHeight = rowLayout.total + 2 * paddingPx;
  const bottomTop = Math.max(0, contentHeight - viewHeight);
  const top = following ? bottomTop : scrollTop;

  // Where the view last put itself. Its own scroll fires a scroll event too, in a later frame, when rows
  // drawn meanwhile may have measured taller than guessed: that event must not read as the user leaving
  // the bottom. Only a scroll to somewhere else is the user's.
  const ownTop = useRef<number | null>(null);
  // The position at the last scroll event, to tell a move up from a move down.
  const seenTop = useRef(0);

  // While following, the newest row's bottom meets the bottom of the area after every change. Rows not yet
  // measured can reach below the guessed height, so the real bottom of the content counts when lower.
  useLayoutEffect(() => {
    const el = scrollRef.current;
    if (!el || !followingRef.current) return;
    const target = Math.max(bottomTop, el.scrollHeight - el.clientHeight);
    if (Math.abs(el.scrollTop - target) < 1) return;
    el.scrollTop = target;
    ownTop.current = el.scrollTop;
  });

  useLayoutEffect(() => {
    const grown = rows.length - lastCount.current;
    lastCount.current = rows.length;
    if (followingRef.current) return;
    if (grown > 0) setNewLines((n) => n + grown);
    // Rows leaving the head must not move what the user is reading further up.
    const el = scrollRef.current;
    if (el && rowLayout.lastShiftHeight > 0) {
      el.scrollTop -= rowLayout.lastShiftHeight;
      rowLayout.lastShiftHeight = 0;
      setScrollTop(el.scrollTop);
    }
  }, [rows, rowLayout]);

  const onScroll = () => {
    const el = scrollRef.current;
    if (!el) return;
    const own = ownTop.current;
    ownTop.current = null;
    const ownScroll = own !== null && Math.abs(el.scrollTop - own) < 1;
    // While following, the view's own scroll changes nothing drawn: drawing again for it would cost a
    // second render every frame of a flood.
    const up = el.scrollTop < seenTop.current - 0.5;
    seenTop.current = el.scrollTop;
    if (ownScroll && followingRef.current) return;
    setScrollTop(el.scrollTop);
    if (ownScroll) return;
    // Any move up is the user's leaving the bottom: a key's smooth scroll starts with a step of a few pixels,
    // and drawing the bottom again for it would cut the scroll short.
    const below = el.scrollHeight - el.scrollTop - el.clientHeight;
    changeFollowing(up ? below < 1 : below < followSlackPx);
  };
  // The user's wheel, keys or press on the scroll bar win over a scroll of the view's own still to come.
  const userScrolls = () => {
    ownTop.current = null;
  };

  const jump = () => changeFollowing(true);

  // A page keeps one line of the last in sight; the scroll it makes is the user's, as a wheel's is.
  useEffect(() => {
    if (!pager) return;
    const page: OutputPager = (direction) => {
      const el = scrollRef.current;
      if (!el) return;
      ownTop.current = null;
      el.scrollTop += direction * Math.max(rowLayout.guess, el.clientHeight - rowLayout.guess);
    };
    pager.current = page;
    return () => {
      if (pager.current === page) pager.current = null;
    };
  }, [pager, rowLayout]);

  // Find. While the bar is closed an arriving row changes nothing here, so nothing that depends on the
  // matches runs again per line.
  const lastFind = useRef<FindResult | null>(null);
  const findRows = findOpen ? rows : null;
  const matches = useMemo(() => {
    if (!findRows) {
      lastFind.current = null;
      return noMatches;
    }
    lastFind.current = refineMatches(lastFind.current, findRows, query);
    return lastFind.current.matches;
  }, [findRows, query]);
  const currentMatch = matches.length ? Math.min(current, matches.length - 1) : -1;

  const goTo = useCallback(
    (n: number) => {
      if (!matches.length) return;
      const wrapped = ((n % matches.length) + matches.length) % matches.length;
      setCurrent(wrapped);
      changeFollowing(false);
      const el = scrollRef.current;
      if (!el) return;
      const i = matches[wrapped];
      el.scrollTop = paddingPx + rowLayout.offset(i) + rowLayout.height(i) / 2 - el.clientHeight / 2;
      setScrollTop(el.scrollTop);
    },
    [matches, changeFollowing, rowLayout],
  );

  // Before paint, so the newest match shows in the same frame as the query that found it.
  const lastQuery = useRef(query);
  useLayoutEffect(() => {
    if (lastQuery.current === query) return;
    lastQuery.current = query;
    if (matches.length) goTo(matches.length - 1);
  }, [query, matches, goTo]);

  useEffect(() => {
    if (!hotkey) return;
    const onKey = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.key.toLowerCase() !== 'f') return;
      if (document.querySelector('.overlay')) return;
      event.preventDefault();
      if (!queryInput.current) opener.current = document.activeElement;
      setFindOpen(true);
      requestAnimationFrame(() => queryInput.current?.select());
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [hotkey]);

  // Going to a match stopped following, and a view left at its bottom sees no scroll to look again.
  const closeFind = () => {
    setFindOpen(false);
    setQuery('');
    lastQuery.current = '';
    setCurrent(0);
    const el = scrollRef.current;
    if (el && el.scrollHeight - el.scrollTop - el.clientHeight < followSlackPx) changeFollowing(true);
    focusBack();
  };

  // Selection ends are kept as (row key, offset) so a copy survives rows leaving the document. Only the
  // user moves them: when a drawn row is removed the browser shifts the selection onto a neighbouring row,
  // and that change must not overwrite the recorded end.
  useEffect(() => {
    // A press in the view starts or extends a selection; the browser reports the new selection a moment
    // later, possibly after the button is up, so the press is remembered until that report arrives.
    let press: 'none' | 'fresh' | 'extend' = 'none';
    let dragging = false;
    let keyboard = false;
    const pointOf = (node: Node | null, offset: number): RowPoint | null => {
      const root = scrollRef.current;
      if (!node || !root || !root.contains(node)) return null;
      const el = node instanceof Element ? node : node.parentElement;
      const rowEl = el?.closest<HTMLElement>('[data-row-key]');
      const text = rowEl?.querySelector('.row-text');
      if (!rowEl || !text) return null;
      const range = document.createRange();
      range.setStart(text, 0);
      try {
        range.setEnd(node, offset);
      } catch {
        return null;
      }
      return { key: rowEl.dataset.rowKey!, offset: range.toString().length };
    };
    const onDown = (event: globalThis.MouseEvent) => {
      const root = scrollRef.current;
      if (!root || !(event.target instanceof Node) || !root.contains(event.target)) {
        selection.current = null;
        return;
      }
      if (event.button !== 0) return;
      press = event.shiftKey && selection.current ? 'extend' : 'fresh';
      dragging = true;
    };
    const onUp = () => {
      dragging = false;
    };
    const onKey = (event: KeyboardEvent) => {
      keyboard = event.shiftKey || ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'a');
    };
    const onChange = () => {
      const root = scrollRef.current;
      const sel = document.getSelection();
      if (!root || !sel) return;
      if (sel.rangeCount === 0 || (sel.anchorNode && !root.contains(sel.anchorNode))) {
        selection.current = null;
        return;
      }
      const anchor = pointOf(sel.anchorNode, sel.anchorOffset);
      const focus = pointOf(sel.focusNode, sel.focusOffset);
      const held = selection.current;
      if (press === 'fresh') {
        if (anchor) selection.current = { anchor, focus: focus ?? anchor };
        press = 'none';
      } else if ((press === 'extend' || dragging || keyboard) && focus && held) {
        selection.current = { anchor: held.anchor, focus };
        press = 'none';
      } else if (keyboard && anchor && focus) {
        selection.current = { anchor, focus };
      }
      keyboard = false;
    };
    // A copy or menu can come before the browser's report of the press that made the selection.
    syncSelection.current = () => {
      if (press !== 'none' || keyboard) onChange();
    };
    document.addEventListener('mousedown', onDown, true);
    document.addEventListener('mouseup', onUp, true);
    document.addEventListener('keydown', onKey, true);
    document.addEventListener('selectionchange', onChange);
    return () => {
      document.removeEventListener('mousedown', onDown, true);
      document.removeEventListener('mouseup', onUp, true);
      document.removeEventListener('keydown', onKey, true);
      document.removeEventListener('selectionchange', onChange);
      syncSelection.current = () => {};
    };
  }, []);

  const rowsRef = useRef(rows);
  rowsRef.current = rows;
  const selectedText = (): string => {
    syncSelection.current();
    const sel = selection.current;
    if (!sel) return '';
    return textBetween(rowsRef.current, sel.anchor, sel.focus);
  };

  const onCopy = (event: ClipboardEvent) => {
    const text = selectedText();
    if (!text.includes('\n')) return;
    event.preventDefault();
    event.clipboardData.setData('text/plain', text);
  };

  const onContextMenu = (event: MouseEvent) => {
    if (!onMakeTrigger) return;
    const text = selectedText();
    if (!text) return;
    event.preventDefault();
    opener.current = document.activeElement;
    setMenu({ x: event.clientX, y: event.clientY, text });
  };

  // Notes sit on the palette's background whatever the chrome theme: their colours follow it.
  const notes = useMemo(() => {
    const c = noteColors(palette.bg);
    return { '--brask-note': c.note, '--brask-note-error': c.error, '--brask-note-sent': c.sent, '--brask-note-dim': c.dim } as CSSProperties;
  }, [palette.bg]);

  const viewTop = top - paddingPx;
  const first = Math.max(0, rowLayout.indexAt(viewTop) - overscan, rowLayout.indexAt(viewTop - overscanPx));
  const last = Math.min(
    rows.length - 1,
    rowLayout.indexAt(viewTop + viewHeight) + overscan,
    rowLayout.indexAt(viewTop + viewHeight + overscanPx),
  );
  const currentKey = currentMatch >= 0 ? rows.at(matches[currentMatch])?.key : undefined;
  const drawn: number[] = [];
  for (let i = first; i <= last && rows.length; i++) drawn.push(i);
  useLayoutEffect(() => {
    drawnFirst.current = first;
  });

  // The keys of the list's last rows at the last change, as many as were drawn: the news of a change is
  // the drawn rows not among them (at first, every drawn row), a note added above the unfinished line
  // too. Which of them are news to the player (not said before, not older) is the caller's to judge.
  const knownKeys = useRef<Set<string> | null>(null);
  useEffect(() => {
    if (!onNewRows) {
      knownKeys.current = null;
      return;
    }
    const known = knownKeys.current ?? new Set<string>();
    const latest = new Set<string>();
    for (let i = Math.max(0, rows.length - drawn.length - 1); i < rows.length; i++) latest.add(rows.at(i)!.key);
    knownKeys.current = latest;
    if (!followingRef.current) return;
    const news = drawn.map((i) => rows.at(i)!).filter((row) => !known.has(row.key));
    if (news.length) onNewRows(news);
    // Only a change of the rows is news; `drawn` is the window this same render drew.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [rows, onNewRows]);

  return (
    <div className="output-view" style={{ color: palette.fg, background: palette.bg, ...notes }}>
      <div
        ref={scrollRef}
        className="output-scroll"
        // Only the rows arriving at the bottom are news: while the player reads back, rows that scroll into
        // the drawn window are not announced.
        role="log"
        aria-label={label}
        aria-live={following ? 'polite' : 'off'}
        aria-relevant="additions"
        // A stop in the Tab order, so the keyboard alone can read back.
        tabIndex={0}
        onScroll={onScroll}
        onWheel={userScrolls}
        onKeyDown={userScrolls}
        onMouseDown={userScrolls}
        onTouchMove={userScrolls}
        onCopy={onCopy}
        onContextMenu={onContextMenu}
      >
        <div className="output-rows" style={{ height: contentHeight }}>
          <div className="output-window" style={{ transform: `translateY(${paddingPx + rowLayout.offset(first)}px)` }}>
            {drawn.map((i) => {
              const row = rows.at(i)!;
              return (
                <Row
                  key={row.key}
                  row={row}
                  palette={palette}
                  boldBright={boldBright}
                  timestamps={timestamps}
                  current={row.key === currentKey}
                  observer={observer}
                />
              );
            })}
          </div>
        </div>
      </div>
      {findOpen && (
        <div className="find-bar">
          <input
            ref={queryInput}
            autoFocus
            value={query}
            placeholder={t('find.placeholder')}
            aria-label={t('find.placeholder')}
            onChange={(event) => setQuery(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === 'Enter') {
                event.preventDefault();
                goTo(currentMatch + (event.shiftKey ? -1 : 1));
              } else if (event.key === 'Escape') {
                event.preventDefault();
                closeFind();
              }
            }}
          />
          <span className="find-status" role="status">
            {query.trim().length < 2
              ? t('find.keepTyping')
              : matches.length === 0
                ? t('find.none')
                : t('find.count', { n: currentMatch + 1, of: matches.length })}
          </span>
          <button title={t('find.prev')} aria-label={t('find.prevName')} disabled={!matches.length} onClick={() => goTo(currentMatch - 1)}>
            ↑
          </button>
          <button title={t('find.next')} aria-label={t('find.nextName')} disabled={!matches.length} onClick={() => goTo(currentMatch + 1)}>
            ↓
          </button>
          <button title={t('find.close')} aria-label={t('find.closeName')} onClick={closeFind}>
            ✕
          </button>
        </div>
      )}
      {!following && (
        <button className="jump-bottom" onClick={jump}>
          {newLines === 0 ? 'Jump to bottom ↓' : `${newLines} new line${newLines === 1 ? '' : 's'} ↓`}
        </button>
      )}
      {menu && (
        <div
          className="context-layer"
          onMouseDown={(event) => {
            if (event.target === event.currentTarget && event.button !== 2) setMenu(null);
          }}
          onContextMenu={(event) => event.preventDefault()}
        >
          <div className="context-menu" style={{ left: menu.x, top: menu.y }}>
            <button
              onClick={() => {
                const text = menu.text;
                setMenu(null);
                // The editor gives the focus back to what opened it: the menu is gone by then.
                focusBack();
                onMakeTrigger?.(text);
              }}
            >
              {tn('output.makeTrigger', menu.text.split('\n').length)}
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
