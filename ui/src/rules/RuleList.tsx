// A searchable list of rules in collapsible groups. The search text of each row is built once per change of
// the rows, so a keystroke only compares strings; only the rows in sight are in the document.
import { useMemo, useRef, useState } from 'react';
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
}

// Not translated: the word is the same in every language.
export const ungrouped = 'Ungrouped';

interface Group {
  name: string;
  rows: { row: RuleRow; text: string }[];
}

export function groupRows(rows: readonly RuleRow[], locale: string): Group[] {
  const groups = new Map<string, Group>();
  for (const row of rows) {
    const name = row.group.trim() || ungrouped;
    let group = groups.get(name);
    if (!group) groups.set(name, (group = { name, rows: [] }));
    group.rows.push({ row, text: `${row.name} ${row.group} ${row.detail}`.toLowerCase() });
  }
  const collator = new Intl.Collator(locale);
  return [...groups.values()].sort((a, b) => collator.compare(a.name, b.name));
}

type Line = { kind: 'group'; name: string; count: number; open: boolean } | { kind: 'row'; row: RuleRow };

const rowHeight = 34;

export function RuleList({ rows, empty, onToggle, onEdit, onDelete, fixedSet }: RuleListProps) {
  const [search, setSearch] = useState('');
  const [closed, setClosed] = useState<ReadonlySet<string>>(new Set());
  const groups = useMemo(() => groupRows(rows, currentLocale()), [rows]);
  const query = search.trim().toLowerCase();

  const { lines, shown } = useMemo(() => {
    const out: Line[] = [];
    let shown = 0;
    for (const group of groups) {
      const matching = query ? group.rows.filter((r) => r.text.includes(query)) : group.rows;
      if (!matching.length) continue;
      shown += matching.length;
      const open = query !== '' || !closed.has(group.name);
      out.push({ kind: 'group', name: group.name, count: matching.length, open });
      if (open) for (const r of matching) out.push({ kind: 'row', row: r.row });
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
    <div className="rule-list">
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
            const { row } = line;
            return (
              <div key={`r:${row.index}:${row.id}`} className={`rule-row${row.enabled ? '' : ' off'}${row.bad ? ' bad' : ''}`} style={style} data-id={row.id}>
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
          })}
        </div>
      </div>
    </div>
  );
}
