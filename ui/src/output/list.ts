// The row lists the output view reads. A plain array is one; `ChunkedList` is another, for the session's
// long output: a change that drops rows from the head and appends at the tail makes a new list that shares
// every full chunk with the old one, so a list of 100,000 rows changes without a 100,000-slot copy (whose
// garbage would otherwise cost long collector pauses at 50 changes a second).
export interface List<T> {
  readonly length: number;
  // Counted from 0; undefined outside the list.
  at(index: number): T | undefined;
}

const chunkBits = 10;
const chunkSize = 1 << chunkBits;

export class ChunkedList<T> implements List<T> {
  private constructor(
    // Every chunk but the last holds chunkSize items; item i lives at slot head + i.
    private readonly chunks: readonly (readonly T[])[],
    private readonly head: number,
    readonly length: number,
  ) {}

  static of<T>(items: readonly T[]): ChunkedList<T> {
    return new ChunkedList<T>([], 0, 0).change(0, items);
  }

  at(index: number): T | undefined {
    if (!(index >= 0 && index < this.length)) return undefined;
    const slot = this.head + index;
    return this.chunks[slot >> chunkBits][slot & (chunkSize - 1)];
  }

  // A new list without the first `drop` items and with `append` at the end; this one is unchanged.
  change(drop: number, append: readonly T[]): ChunkedList<T> {
    drop = Math.min(Math.max(0, drop), this.length);
    let head = this.head + drop;
    const gone = head >> chunkBits;
    head -= gone << chunkBits;
    const chunks = this.chunks.slice(gone);
    let length = this.length - drop;
    if (length === 0) {
      chunks.length = 0;
      head = 0;
    }
    let next = 0;
    while (next < append.length) {
      const end = head + length;
      const last = end >> chunkBits;
      const room = chunkSize - (end & (chunkSize - 1));
      const take = Math.min(room, append.length - next);
      // The last chunk may be seen by older lists up to their own length only, but it is copied rather
      // than grown in place, so lists made from the same old list never write into one chunk.
      const chunk = last < chunks.length ? chunks[last].slice(0, end & (chunkSize - 1)) : [];
      for (let i = 0; i < take; i++) chunk.push(append[next + i]);
      chunks[last] = chunk;
      next += take;
      length += take;
    }
    return new ChunkedList(chunks, head, length);
  }
}

// How `next` came from `old` when it is `old` without some head items, with its last item perhaps replaced
// (the session view's pending prompt row), and with some new tail items: `shift` items left the head and
// the first `kept` items of `next` are old ones. Null for any other change. Output lists change only at
// their ends, so the first item and the last kept one are enough to tell.
export interface Continuation {
  shift: number;
  kept: number;
}

export function continuation<T>(old: List<T>, next: List<T>): Continuation | null {
  if (!old.length || !next.length) return null;
  const first = next.at(0);
  let shift = 0;
  while (shift < old.length && old.at(shift) !== first) shift++;
  if (shift === old.length) return null;
  const kept = old.length - shift;
  if (kept <= next.length && next.at(kept - 1) === old.at(old.length - 1)) return { shift, kept };
  if (kept >= 2 && kept - 1 <= next.length && next.at(kept - 2) === old.at(old.length - 2)) {
    return { shift, kept: kept - 1 };
  }
  return null;
}
