// A scrolling list of output rows that keeps only the rows near the visible area in the document.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ClipboardEvent, type MouseEvent } from 'react';
import { useVirtualizer } from '@tanstack/react-virtual';
import type { Palette } from '../records/records';
import { t } from '../i18n/i18n';
import { spanStyle } from './colors';
import { clockText, findMatches, textBetween, type OutputRow, type RowPoint } from './rows';

export interface OutputViewProps {
  rows: OutputRow[];
  palette: Palette;
  boldBright: boolean;
  timestamps?: boolean;
  onFollowingChange?: (following: boolean) => void;
  onMakeTrigger?: (text: string) => void;
  hotkey?: boolean;
}

const estimatedRowHeight = 19;
const overscan = 16;
const followSlackPx = 40;
const paddingPx = 8;

interface RowProps {
  row: OutputRow;
  index: number;
  start: number;
  palette: Palette;
  boldBright: boolean;
  timestamps: boolean;
  current: boolean;
  measure: (el: Element | null) => void;
}

const Row = memo(function Row({ row, index, start, palette, boldBright, timestamps, current, measure }: RowProps) {
  const cls = row.kind === 'note' ? `row note ${row.cls}` : 'row';
  return (
    <div
      ref={measure}
      className={current ? `${cls} current-match` : cls}
      data-index={index}
      data-row-key={row.key}
      style={{ transform: `translateY(${start}px)` }}
    >
      {timestamps && row.kind === 'line' && row.at !== undefined && (
        <span className="row-time">{clockText(row.at)} </span>
      )}
      <span className="row-text">
        {row.kind === 'note'
          ? row.text
          : row.line.spans.map((span, i) => (
              <span key={i} style={spanStyle(span.style, palette, boldBright)}>
                {span.text}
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
}: OutputViewProps) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const [following, setFollowing] = useState(true);
  const followingRef = useRef(true);
  const [newLines, setNewLines] = useState(0);
  const lastCount = useRef(rows.length);
  const selection = useRef<Selected | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number; text: string } | null>(null);

  const [findOpen, setFindOpen] = useState(false);
  const [query, setQuery] = useState('');
  const [current, setCurrent] = useState(0);
  const queryInput = useRef<HTMLInputElement>(null);

  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => estimatedRowHeight,
    getItemKey: (i) => rows[i].key,
    overscan,
    paddingStart: paddingPx,
    paddingEnd: paddingPx,
  });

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

  const scrollToBottom = useCallback(() => {
    const el = scrollRef.current;
    if (el) el.scrollTop = el.scrollHeight - el.clientHeight;
  }, []);

  const totalSize = virtualizer.getTotalSize();

  // While the user reads further up, rows leaving the head of the list must not move what they read.
  const topRow = useRef<{ key: string; within: number } | null>(null);
  const firstKey = rows.length ? rows[0].key : '';
  const lastFirstKey = useRef(firstKey);
  useLayoutEffect(() => {
    const grown = rows.length - lastCount.current;
    lastCount.current = rows.length;
    const headMoved = lastFirstKey.current !== firstKey;
    lastFirstKey.current = firstKey;
    if (followingRef.current) {
      scrollToBottom();
      return;
    }
    if (grown > 0) setNewLines((n) => n + grown);
    const el = scrollRef.current;
    const top = topRow.current;
    if (headMoved && el && top) {
      const index = rows.findIndex((row) => row.key === top.key);
      const item = index >= 0 ? virtualizer.measurementsCache[index] : undefined;
      if (item) el.scrollTop = item.start + top.within;
    }
  }, [rows, firstKey, scrollToBottom, virtualizer]);

  // Rows measured taller than estimated push the bottom down; keep it in view while following.
  useLayoutEffect(() => {
    if (followingRef.current) scrollToBottom();
  }, [totalSize, scrollToBottom]);

  const onScroll = () => {
    const el = scrollRef.current;
    if (!el) return;
    changeFollowing(el.scrollHeight - el.scrollTop - el.clientHeight < followSlackPx);
    const item = virtualizer.getVirtualItemForOffset(el.scrollTop);
    topRow.current = item ? { key: String(item.key), within: el.scrollTop - item.start } : null;
  };

  const jump = () => {
    changeFollowing(true);
    scrollToBottom();
  };

  // Find.
  const matches = useMemo(() => (findOpen ? findMatches(rows, query) : []), [findOpen, rows, query]);
  const currentMatch = matches.length ? Math.min(current, matches.length - 1) : -1;

  const goTo = useCallback(
    (n: number) => {
      if (!matches.length) return;
      const wrapped = ((n % matches.length) + matches.length) % matches.length;
      setCurrent(wrapped);
      changeFollowing(false);
      virtualizer.scrollToIndex(matches[wrapped], { align: 'center' });
    },
    [matches, changeFollowing, virtualizer],
  );

  const lastQuery = useRef(query);
  useEffect(() => {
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
      setFindOpen(true);
      requestAnimationFrame(() => queryInput.current?.select());
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [hotkey]);

  const closeFind = () => {
    setFindOpen(false);
    setQuery('');
    lastQuery.current = '';
    setCurrent(0);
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
    document.addEventListener('mousedown', onDown, true);
    document.addEventListener('mouseup', onUp, true);
    document.addEventListener('keydown', onKey, true);
    document.addEventListener('selectionchange', onChange);
    return () => {
      document.removeEventListener('mousedown', onDown, true);
      document.removeEventListener('mouseup', onUp, true);
      document.removeEventListener('keydown', onKey, true);
      document.removeEventListener('selectionchange', onChange);
    };
  }, []);

  const rowsRef = useRef(rows);
  rowsRef.current = rows;
  const selectedText = (): string => {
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
    setMenu({ x: event.clientX, y: event.clientY, text });
  };

  const items = virtualizer.getVirtualItems();
  const currentKey = currentMatch >= 0 ? rows[matches[currentMatch]]?.key : undefined;

  return (
    <div className="output-view" style={{ color: palette.fg, background: palette.bg }}>
      <div
        ref={scrollRef}
        className="output-scroll"
        onScroll={onScroll}
        onCopy={onCopy}
        onContextMenu={onContextMenu}
      >
        <div className="output-rows" style={{ height: totalSize }}>
          {items.map((item) => {
            const row = rows[item.index];
            return (
              <Row
                key={item.key}
                row={row}
                index={item.index}
                start={item.start}
                palette={palette}
                boldBright={boldBright}
                timestamps={timestamps}
                current={row.key === currentKey}
                measure={virtualizer.measureElement}
              />
            );
          })}
        </div>
      </div>
      {findOpen && (
        <div className="find-bar">
          <input
            ref={queryInput}
            autoFocus
            value={query}
            placeholder={t('find.placeholder')}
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
          <span className="find-status">
            {query.trim().length < 2
              ? t('find.keepTyping')
              : matches.length === 0
                ? t('find.none')
                : t('find.count', { n: currentMatch + 1, of: matches.length })}
          </span>
          <button title={t('find.prev')} disabled={!matches.length} onClick={() => goTo(currentMatch - 1)}>
            ↑
          </button>
          <button title={t('find.next')} disabled={!matches.length} onClick={() => goTo(currentMatch + 1)}>
            ↓
          </button>
          <button title={t('find.close')} onClick={closeFind}>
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
                onMakeTrigger?.(text);
              }}
            >
              {t('output.makeTrigger', { n: menu.text.split('\n').length })}
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
