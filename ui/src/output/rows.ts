import type { Line, Span, Style } from '../records/line';
import { continuation, type List } from './list';

export type NoteClass = 'note' | 'error' | 'sent' | 'walk';

// A line's styles over its text: one style for the whole text, or the runs as [end, style, end, style, …],
// each run ending at its `end` (in characters of the text).
export type Runs = Style | readonly (number | Style)[];

// A stored row is kept small and flat, because the scroll-back holds every one of them until it is trimmed
// and then leaves it to the collector's old generation: a line is its whole text and its style runs (the
// styles shared with other rows), not the spans it came in; the spans are made again only to draw it.
export type OutputRow =
  | { key: string; kind: 'line'; text: string; runs: Runs; at?: number }
  | { key: string; kind: 'note'; text: string; cls: NoteClass };

// The rows of one output, oldest first: an array, or a `ChunkedList` for long output.
export type RowList = List<OutputRow>;

const noRuns: readonly (number | Style)[] = Object.freeze([]);

// The stored form of a line; its styles should be shared already (StyleTable), as the row keeps them.
export function packLine(key: string, line: Line, at?: number): OutputRow {
  const spans = line.spans;
  let text: string;
  let runs: Runs;
  if (spans.length === 0) {
    text = '';
    runs = noRuns;
  } else if (spans.length === 1) {
    text = spans[0].text;
    runs = spans[0].style;
  } else {
    // One flat string, not a chain of concatenations the engine would keep as pieces.
    text = spans.map((span) => span.text).join('');
    // Made at its final size: an array grown by pushing keeps room to spare for as long as the row lives.
    const list: (number | Style)[] = new Array(2 * spans.length);
    let end = 0;
    for (let i = 0; i < spans.length; i++) {
      end += spans[i].text.length;
      list[2 * i] = end;
      list[2 * i + 1] = spans[i].style;
    }
    runs = list;
  }
  return at === undefined ? { key, kind: 'line', text, runs } : { key, kind: 'line', text, runs, at };
}

// The spans a line row is drawn from.
export function spansOf(row: OutputRow & { kind: 'line' }): Span[] {
  const { text, runs } = row;
  if (!Array.isArray(runs)) return [{ text, style: runs as Style }];
  const spans: Span[] = [];
  let start = 0;
  for (let i = 0; i < runs.length; i += 2) {
    const end = runs[i] as number;
    spans.push({ text: text.slice(start, end), style: runs[i + 1] as Style });
    start = end;
  }
  return spans;
}

export function rowText(row: OutputRow): string {
  return row.text;
}

// The characters of `rowText`: the layout asks this of every arriving row.
export function rowLength(row: OutputRow): number {
  return row.text.length;
}

const two = (n: number) => String(n).padStart(2, '0');

export function clockText(at: number): string {
  const d = new Date(at);
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

const holds = (row: OutputRow, needle: string) => rowText(row).toLowerCase().includes(needle);

function scan(rows: RowList, needle: string, from: number, found: number[]): number[] {
  for (let i = from; i < rows.length; i++) if (holds(rows.at(i)!, needle)) found.push(i);
  return found;
}

// Rows whose text in lower case contains the trimmed query in lower case; none under two characters.
export function findMatches(rows: RowList, query: string): number[] {
  const needle = query.trim().toLowerCase();
  return needle.length < 2 ? [] : scan(rows, needle, 0, []);
}

export interface FindResult {
  rows: RowList;
  needle: string;
  matches: number[];
}

// The same matches as findMatches, reusing the previous result where it can: a longer query only
// narrows the previous matches, and output that dropped rows from the head and appended at the tail
// only needs its new rows scanned. Streaming output with the find bar open then stays cheap.
export function refineMatches(prev: FindResult | null, rows: RowList, query: string): FindResult {
  const needle = query.trim().toLowerCase();
  if (needle.length < 2) return { rows, needle, matches: [] };
  if (prev && prev.needle.length >= 2) {
    if (prev.rows === rows && needle.includes(prev.needle)) {
      return { rows, needle, matches: prev.matches.filter((i) => holds(rows.at(i)!, needle)) };
    }
    const step = prev.needle === needle ? continuation(prev.rows, rows) : null;
    if (step) {
      const matches: number[] = [];
      for (const i of prev.matches) if (i >= step.shift && i < step.shift + step.kept) matches.push(i - step.shift);
      return { rows, needle, matches: scan(rows, needle, step.kept, matches) };
    }
  }
  return { rows, needle, matches: scan(rows, needle, 0, []) };
}

export interface RowPoint {
  key: string;
  offset: number;
}

// The text between two row points, oldest first, rows joined by line feeds. A point whose row has left
// the list counts as the start of the list (its row was trimmed from the head).
export function textBetween(rows: RowList, a: RowPoint, b: RowPoint): string {
  const index = new Map<string, number>();
  const keyIndex = (key: string) => {
    if (!index.size) for (let i = 0; i < rows.length; i++) index.set(rows.at(i)!.key, i);
    return index.get(key);
  };
  let ia = keyIndex(a.key);
  let ib = keyIndex(b.key);
  let oa = a.offset;
  let ob = b.offset;
  if (ia === undefined) [ia, oa] = [0, 0];
  if (ib === undefined) [ib, ob] = [0, 0];
  if (ia > ib || (ia === ib && oa > ob)) [ia, ib, oa, ob] = [ib, ia, ob, oa];
  const parts: string[] = [];
  for (let i = ia; i <= ib; i++) {
    const text = rowText(rows.at(i)!);
    const from = i === ia ? oa : 0;
    const to = i === ib ? ob : text.length;
    parts.push(text.slice(from, to));
  }
  return parts.join('\n');
}
