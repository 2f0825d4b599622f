// A searchable list of rules in collapsible groups. The search text of each row is built once per row, so a
// keystroke only compares strings; only the rows in sight are in the document.
import { memo, useMemo, useRef, useState } from 'react';
import { useVirtualizer } from '@tanstack/react-virtual';
import { Toggle } from '../blocks/Toggle';
import { currentLocale, t } from '../i18n/i18n';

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

const rowHeight = 34;

export function RuleList({ rows, empty, onToggle, onEdit, onDelete, fixedSet, busy = false }: RuleListProps) {
  const [search, setSearch] = useState('');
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
  const virtual = useVirtualizer({
    count: lines.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => rowHeight,
    overscan: 8,
    initialRect: { width: 600, height: 420 },
  });

  const flip = (name: string) =>
    setClosed((current) => {
      const next = new Set(current);
      if (!next.delete(name)) next.add(name);
      return next;
    });

  return (
    <div className="rule-list" aria-busy={busy}>
      <input
        className="rule-search"
        type="search"
        value={search}
        placeholder={t('rule.search')}
        aria-label={t('rule.search')}
        spellCheck={false}
        onChange={(event) => setSearch(event.target.value)}
      />
      {query && <div className="rule-count hint">{t('rule.matches', { n: shown })}</div>}
      {!rows.length && <p className="hint rule-empty">{empty}</p>}
      {rows.length > 0 && !shown && <p className="hint rule-empty">{t('rule.noMatches')}</p>}
      <div className="rule-scroll" ref={scroller}>
        <div style={{ height: virtual.getTotalSize(), position: 'relative' }}>
          {virtual.getVirtualItems().map((item) => {
            const line = lines[item.index];
            const style = { position: 'absolute' as const, top: 0, left: 0, right: 0, height: rowHeight, transform: `translateY(${item.start}px)` };
            if (line.kind === 'group')
              return (
                <button key={`g:${line.name}`} className="rule-group" style={style} aria-expanded={line.open} onClick={() => flip(line.name)}>
                  <span className="rule-caret">{line.open ? '▾' : '▸'}</span> <span className="rule-group-name">{line.name}</span>{' '}
                  <span className="rule-group-count">{line.count}</span>
                </button>
              );
            return (
              <RowView
                key={`r:${line.row.index}:${line.row.id}`}
                row={line.row}
                start={item.start}
                fixedSet={fixedSet}
                onToggle={onToggle}
                onEdit={onEdit}
                onDelete={onDelete}
              />
            );
          })}
        </div>
      </div>
    </div>
  );
}

interface RowViewProps {
  row: RuleRow;
  start: number;
  fixedSet?: boolean;
  onToggle: (index: number) => void;
  onEdit: (index: number) => void;
  onDelete: (index: number) => void;
}

// A row already in sight is not drawn again while the list scrolls.
const RowView = memo(function RowView({ row, start, fixedSet, onToggle, onEdit, onDelete }: RowViewProps) {
  const style = { position: 'absolute' as const, top: 0, left: 0, right: 0, height: rowHeight, transform: `translateY(${start}px)` };
  return (
    <div className={`rule-row${row.enabled ? '' : ' off'}${row.bad ? ' bad' : ''}`} style={style} data-id={row.id}>
      <Toggle on={row.enabled} onChange={() => onToggle(row.index)} title={t('common.enabled')} />
      <span className="rule-name">{row.name}</span>
      <span className="rule-detail" title={row.detail}>{row.detail}</span>
      <button className="rule-edit" onClick={() => onEdit(row.index)}>{t('home.edit')}</button>
      {!fixedSet && (
        <button className="rule-delete" title={t('common.delete')} aria-label={t('common.delete')} onClick={() => onDelete(row.index)}>
          ✕
        </button>
      )}
    </div>
  );
});
