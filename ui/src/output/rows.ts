import type { Line } from '../records/line';
import { continuation, type List } from './list';

export type NoteClass = 'note' | 'error' | 'sent' | 'walk';

export type OutputRow =
  | { key: string; kind: 'line'; line: Line; at?: number }
  | { key: string; kind: 'note'; text: string; cls: NoteClass };

// The rows of one output, oldest first: an array, or a `ChunkedList` for long output.
export type RowList = List<OutputRow>;

export function rowText(row: OutputRow): string {
  if (row.kind === 'note') return row.text;
  let text = '';
  for (const span of row.line.spans) text += span.text;
  return text;
}

// The characters of `rowText`, counted without building it: the layout asks this of every arriving row.
export function rowLength(row: OutputRow): number {
  if (row.kind === 'note') return row.text.length;
  let n = 0;
  for (const span of row.line.spans) n += span.text.length;
  return n;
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
