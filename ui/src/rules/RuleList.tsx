// A searchable list of rules in collapsible groups. The search text of each row is built once per row, so a
// keystroke only compares strings; only the rows in sight are in the document.
import { memo, useCallback, useId, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type RefObject } from 'react';
import { flushSync } from 'react-dom';
import { Toggle } from '../blocks/Toggle';
import { currentLocale, t, tn } from '../i18n/i18n';

export interface RuleRow {
  id: string;
  name: string;
  group: string;
  enabled: boolean;
  detail: string;
  index: number;
  bad?: boolean;
}

export interface RuleListProps {
  rows: readonly RuleRow[];
  empty: string;
  onToggle: (index: number) => void;
  onEdit: (index: number) => void;
  onDelete: (index: number) => void;
  fixedSet?: boolean;
  busy?: boolean;
}

// Not translated: the word is the same in every language.
export const ungrouped = 'Ungrouped';

interface Group {
  name: string;
  rows: RuleRow[];
}

// Rows are derived once per item, so a change that replaces one item of ten thousand derives one row. A
// row's search text is made with it: a keystroke then only compares strings, the first one too.
export type RowBase = Omit<RuleRow, 'detail'>;

class DerivedRow implements RuleRow {
  readonly id: string;
  readonly name: string;
  readonly group: string;
  readonly enabled: boolean;
  readonly index: number;
  readonly bad?: boolean;
  readonly search: string;
  constructor(base: RowBase, readonly detail: string) {
    ({ id: this.id, name: this.name, group: this.group, enabled: this.enabled, index: this.index, bad: this.bad } = base);
    this.search = joinedText(this);
  }
}

const joinedText = (row: RuleRow) => `${row.name} ${row.group} ${row.detail}`.toLowerCase();

export function useRuleRows<T extends object>(
  items: readonly T[],
  base: (item: T, index: number) => RowBase,
  describe: (item: T) => string,
  key: unknown = null,
): RuleRow[] {
  const cache = useRef<{ key: unknown; rows: WeakMap<T, RuleRow> }>({ key, rows: new WeakMap() });
  if (cache.current.key !== key) cache.current = { key, rows: new WeakMap() };
  const { rows } = cache.current;
  return useMemo(
    () =>
      items.map((item, index) => {
        const known = rows.get(item);
        if (known?.index === index) return known;
        const row = new DerivedRow(base(item, index), describe(item));
        rows.set(item, row);
        return row;
      }),
    // `base` and `describe` change only with the cache key.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [items, rows],
  );
}

const searchTexts = new WeakMap<RuleRow, string>();
function searchText(row: RuleRow): string {
  // The editors' rows carry their own; a plain row from elsewhere is looked up.
  if (row instanceof DerivedRow) return row.search;
  let text = searchTexts.get(row);
  if (text === undefined) searchTexts.set(row, (text = joinedText(row)));
  return text;
}

// Making a collator loads the locale's rules, which costs more than sorting fifty groups: the page's
// language gets its collator when the page loads, not when a list first opens.
const collators = new Map<string, Intl.Collator>([[currentLocale(), new Intl.Collator(currentLocale())]]);
function collatorFor(locale: string): Intl.Collator {
  let collator = collators.get(locale);
  if (!collator) collators.set(locale, (collator = new Intl.Collator(locale)));
  return collator;
}

export function groupRows(rows: readonly RuleRow[], locale: string): Group[] {
  const groups = new Map<string, Group>();
  for (const row of rows) {
    const name = row.group.trim() || ungrouped;
    let group = groups.get(name);
    if (!group) groups.set(name, (group = { name, rows: [] }));
    group.rows.push(row);
  }
  const collator = collatorFor(locale);
  return [...groups.values()].sort((a, b) => collator.compare(a.name, b.name));
}

type Line = { kind: 'group'; name: string; count: number; open: boolean } | { kind: 'row'; row: RuleRow };

// Every line has this height, so the lines in sight follow from the scroll offset alone, with nothing measured.
const rowHeight = 34;
// Lines drawn beyond each edge, so a quick scroll does not show a blank strip before the next frame.
const overscan = 6;

// The first line in sight and how many fit, kept as state that changes only when a line crosses an edge.
function useLineWindow(scroller: RefObject<HTMLDivElement | null>) {
  const [first, setFirst] = useState(0);
  // The style sheet's height until the box has been measured.
  const [fit, setFit] = useState(Math.ceil(420 / rowHeight));
  useLayoutEffect(() => {
    const box = scroller.current;
    if (!box) return;
    const observer = new ResizeObserver(() => setFit(Math.ceil(box.clientHeight / rowHeight)));
    observer.observe(box);
    return () => observer.disconnect();
  }, [scroller]);
  // The lines change in the scroll event itself, so the frame that scrolls paints them.
  const onScroll = (box: HTMLDivElement) => {
    const next = Math.floor(box.scrollTop / rowHeight);
    if (next !== first) flushSync(() => setFirst(next));
  };
  return { first, fit, onScroll };
}

export function RuleList({ rows, empty, onToggle, onEdit, onDelete, fixedSet, busy = false }: RuleListProps) {
  const [search, setSearch] = useState('');
  const searchName = useId();
  const [closed, setClosed] = useState<ReadonlySet<string>>(new Set());
  const groups = useMemo(() => groupRows(rows, currentLocale()), [rows]);
  const query = search.trim().toLowerCase();

  const { lines, shown } = useMemo(() => {
    const out: Line[] = [];
    let shown = 0;
    for (const group of groups) {
      const matching = query ? group.rows.filter((r) => searchText(r).includes(query)) : group.rows;
      if (!matching.length) continue;
      shown += matching.length;
      const open = query !== '' || !closed.has(group.name);
      out.push({ kind: 'group', name: group.name, count: matching.length, open });
      if (open) for (const row of matching) out.push({ kind: 'row', row });
    }
    return { lines: out, shown };
  }, [groups, query, closed]);

  const scroller = useRef<HTMLDivElement>(null);
  const searchBox = useRef<HTMLInputElement>(null);
  const { first, fit, onScroll } = useLineWindow(scroller);

  // A deleted row takes its delete button, and the focus with it, to the page body: the focus goes on to
  // the next row's delete button, else the previous one's, else the search field.
  const handOn = useRef<{ gone: string; to: string | null } | null>(null);
  // Read at the press, so the rows keep their callback and are not drawn again for each change of the list.
  const linesNow = useRef(lines);
  linesNow.current = lines;
  const remove = useCallback(
    (row: RuleRow) => {
      const rowsShown = linesNow.current.flatMap((line) => (line.kind === 'row' ? [line.row] : []));
      const at = rowsShown.findIndex((r) => r.index === row.index && r.id === row.id);
      const to = rowsShown[at + 1] ?? rowsShown[at - 1] ?? null;
      handOn.current = { gone: row.id, to: to?.id ?? null };
      onDelete(row.index);
    },
    [onDelete],
  );
  useLayoutEffect(() => {
    const pending = handOn.current;
    if (!pending || lines.some((line) => line.kind === 'row' && line.row.id === pending.gone)) return;
    handOn.current = null;
    const held = document.activeElement;
    if (held && held !== document.body && held.isConnected) return;
    const next =
      pending.to === null ? null : scroller.current?.querySelector<HTMLElement>(`.rule-row[data-id="${CSS.escape(pending.to)}"] .rule-delete`);
    (next ?? searchBox.current)?.focus();
  }, [lines]);
  // A shorter list than the offset asks for shows its end until the browser has moved the offset back.
  const from = Math.max(0, Math.min(first, lines.length - fit) - overscan);
  const to = Math.min(lines.length, first + fit + overscan);

  const flip = useCallback(
    (name: string) =>
      setClosed((current) => {
        const next = new Set(current);
        if (!next.delete(name)) next.add(name);
        return next;
      }),
    [],
  );

  const drawn = [];
  for (let index = from; index < to; index++) {
    const line = lines[index];
    const start = index * rowHeight;
    if (line.kind === 'group')
      drawn.push(<GroupView key={`g:${line.name}`} name={line.name} count={line.count} open={line.open} start={start} onFlip={flip} />);
    else
      drawn.push(
        <RowView
          key={`r:${line.row.index}:${line.row.id}`}
          row={line.row}
          start={start}
          fixedSet={fixedSet}
          onToggle={onToggle}
          onEdit={onEdit}
          onDelete={remove}
        />,
      );
  }

  return (
    <div className="rule-list" aria-busy={busy}>
      {/* Orca 43 reads a field's label, not its aria-label. */}
      <span id={searchName} hidden>
        {t('rule.search')}
      </span>
      <input
        ref={searchBox}
        className="rule-search"
        type="search"
        value={search}
        placeholder={t('rule.search')}
        aria-labelledby={searchName}
        spellCheck={false}
        onChange={(event) => setSearch(event.target.value)}
      />
      {query && <div className="rule-count hint">{tn('rule.matches', shown)}</div>}
      {!rows.length && <p className="hint rule-empty">{empty}</p>}
      {rows.length > 0 && !shown && <p className="hint rule-empty">{t('rule.noMatches')}</p>}
      <div className="rule-scroll" ref={scroller} onScroll={(event) => onScroll(event.currentTarget)} style={{ '--rule-line': `${rowHeight}px` } as CSSProperties}>
        <div className="rule-lines" style={{ height: lines.length * rowHeight }}>
          {drawn}
        </div>
      </div>
    </div>
  );
}

// The rest of a line's placement is in the style sheet, so a line drawn sets one style property.
const placedAt = (start: number) => ({ transform: `translateY(${start}px)` });

interface GroupViewProps {
  name: string;
  count: number;
  open: boolean;
  start: number;
  onFlip: (name: string) => void;
}

const GroupView = memo(function GroupView({ name, count, open, start, onFlip }: GroupViewProps) {
  return (
    <button className="rule-group" style={placedAt(start)} aria-expanded={open} onClick={() => onFlip(name)}>
      <span className="rule-caret">{open ? '▾' : '▸'}</span> <span className="rule-group-name">{name}</span>{' '}
      <span className="rule-group-count">{count}</span>
    </button>
  );
});

interface RowViewProps {
  row: RuleRow;
  start: number;
  fixedSet?: boolean;
  onToggle: (index: number) => void;
  onEdit: (index: number) => void;
  onDelete: (row: RuleRow) => void;
}

// A row already in sight is not drawn again while the list scrolls. Its controls keep their short visible
// texts and tooltips, and name the rule they act on to a screen reader, which reads them one by one.
const RowView = memo(function RowView({ row, start, fixedSet, onToggle, onEdit, onDelete }: RowViewProps) {
  const name = row.name.trim() || row.id;
  return (
    <div className={`rule-row${row.enabled ? '' : ' off'}${row.bad ? ' bad' : ''}`} style={placedAt(start)} data-id={row.id}>
      <Toggle on={row.enabled} onChange={() => onToggle(row.index)} title={t('common.enabled')} name={t('rule.enabledNamed', { name })} />
      <span className="rule-name">{row.name}</span>
      <span className="rule-detail" title={row.detail}>{row.detail}</span>
      <button className="rule-edit" aria-label={t('rule.editNamed', { name })} onClick={() => onEdit(row.index)}>
        {t('home.edit')}
      </button>
      {!fixedSet && (
        <button className="rule-delete" title={t('common.delete')} aria-label={t('rule.deleteNamed', { name })} onClick={() => onDelete(row)}>
          ✕
        </button>
      )}
    </div>
  );
});
