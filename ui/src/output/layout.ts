// Row heights and offsets for a long list whose rows are known by key. Rows start at a guessed height and
// take their measured height once drawn. A change that drops rows from the head and appends at the tail
// (the usual case for game output) costs only the appended rows: the buffers hold running sums over a
// window that moves forward, and are compacted once the window reaches their end. A row not yet measured
// is guessed from its text and the view's width, so a row of many thousand characters is guessed as tall
// as it will draw, and the view never takes dozens of such rows for a screenful.
import { continuation, type List } from './list';

export interface RowLike {
  key: string;
}

// The characters of a row, for guessing how many lines it wraps to.
export type RowLength = (row: RowLike) => number;

let measuring: CanvasRenderingContext2D | null | undefined;

// How many characters of the element's font one line of its content holds; Infinity when unknown (no
// canvas, no width), which guesses every row as one line.
export function charsPerLine(el: HTMLElement): number {
  const style = getComputedStyle(el);
  const width = el.clientWidth - (parseFloat(style.paddingLeft) || 0) - (parseFloat(style.paddingRight) || 0);
  if (measuring === undefined) {
    try {
      measuring = document.createElement('canvas').getContext('2d');
    } catch {
      measuring = null;
    }
  }
  if (!measuring || !(width > 0)) return Infinity;
  measuring.font = style.font || `${style.fontSize} ${style.fontFamily}`;
  const advance = measuring.measureText('0'.repeat(64)).width / 64;
  return advance > 0 ? Math.max(1, Math.floor(width / advance)) : Infinity;
}

export class RowLayout {
  private rows: List<RowLike> = [];
  // Row i lives at slot head + i; sums[slot] is the height of everything before that slot since slot 0.
  private head = 0;
  private heights = new Float64Array(0);
  private sums = new Float64Array(1);
  private measured = new Map<string, number>();
  private dirtyFrom = Infinity;
  // Rows dropped from the head by the last update and the height they took.
  lastShift = 0;
  lastShiftHeight = 0;

  // The height of one line given to rows not yet measured; the view moves it to the usual measured height
  // of a one-line row, so that a new row of one line measures as guessed and its measurement changes no offset.
  guess: number;
  // Characters one line of the view holds.
  private perLine = Infinity;

  constructor(
    readonly estimate: number,
    private readonly lengthOf: RowLength = () => 0,
  ) {
    this.guess = estimate;
  }

  // How many lines the row at `index` is guessed to wrap to.
  lines(index: number): number {
    const row = this.rows.at(index);
    return row ? this.linesOf(row) : 1;
  }

  private linesOf(row: RowLike): number {
    return this.perLine === Infinity ? 1 : Math.max(1, Math.ceil(this.lengthOf(row) / this.perLine));
  }

  private guessOf(row: RowLike): number {
    return this.linesOf(row) * this.guess;
  }

  // A new width wraps the rows anew: those not yet measured are guessed again (a drawn row that changes
  // height is measured again by the view).
  setPerLine(perLine: number): void {
    if (perLine === this.perLine) return;
    this.perLine = perLine;
    for (let i = 0; i < this.rows.length; i++) {
      const row = this.rows.at(i)!;
      if (!this.measured.has(row.key)) this.heights[this.head + i] = this.guessOf(row);
    }
    this.sum(0);
  }

  get count(): number {
    return this.rows.length;
  }

  get total(): number {
    return this.sums[this.head + this.rows.length] - this.sums[this.head];
  }

  offset(index: number): number {
    return this.sums[this.head + index] - this.sums[this.head];
  }

  height(index: number): number {
    return this.heights[this.head + index];
  }

  update(rows: List<RowLike>): void {
    if (rows === this.rows) return;
    const old = this.rows;
    const step = continuation(old, rows);
    this.lastShift = 0;
    this.lastShiftHeight = 0;
    if (step) {
      const { shift, kept } = step;
      this.lastShift = shift;
      this.lastShiftHeight = this.offset(shift);
      // Forget heights of rows that left, so the map stays the size of what was ever drawn and is still here.
      for (let i = 0; i < shift; i++) this.measured.delete(old.at(i)!.key);
      if (shift + kept < old.length) this.measured.delete(old.at(old.length - 1)!.key);
      let dirty = this.dirtyFrom === Infinity ? kept : Math.min(kept, Math.max(0, this.dirtyFrom - shift));
      this.head += shift;
      if (this.head + rows.length > this.heights.length) {
        this.compact(kept, rows.length);
        dirty = 0;
      }
      for (let i = kept; i < rows.length; i++) this.heights[this.head + i] = this.guessOf(rows.at(i)!);
      this.rows = rows;
      this.sum(dirty);
      return;
    }
    this.head = 0;
    if (rows.length > this.heights.length) this.grow(rows.length);
    for (let i = 0; i < rows.length; i++) {
      const row = rows.at(i)!;
      this.heights[i] = this.measured.get(row.key) ?? this.guessOf(row);
    }
    if (this.measured.size > rows.length) {
      const present = new Set<string>();
      for (let i = 0; i < rows.length; i++) present.add(rows.at(i)!.key);
      for (const key of this.measured.keys()) if (!present.has(key)) this.measured.delete(key);
    }
    this.rows = rows;
    this.sums[0] = 0;
    this.sum(0);
  }

  // Moves the kept rows to the start of buffers with room for twice as many, so compacting happens once
  // every so many rows and the buffers never grow at a steady cap.
  private compact(kept: number, n: number): void {
    const size = Math.max(2 * n, 64);
    if (this.heights.length < size) {
      const heights = new Float64Array(size);
      heights.set(this.heights.subarray(this.head, this.head + kept));
      this.heights = heights;
      this.sums = new Float64Array(size + 1);
    } else {
      this.heights.copyWithin(0, this.head, this.head + kept);
    }
    this.head = 0;
    this.sums[0] = 0;
  }

  private grow(n: number): void {
    const size = Math.max(n, Math.ceil(this.heights.length * 1.5));
    this.heights = new Float64Array(size);
    this.sums = new Float64Array(size + 1);
  }

  // Returns true when a height changed.
  measure(index: number, key: string, height: number): boolean {
    const slot = this.head + index;
    if (this.rows.at(index)?.key !== key || this.heights[slot] === height) return false;
    this.heights[slot] = height;
    this.measured.set(key, height);
    this.dirtyFrom = Math.min(this.dirtyFrom, index);
    return true;
  }

  settle(): void {
    if (this.dirtyFrom !== Infinity) this.sum(this.dirtyFrom);
  }

  // The first row whose bottom lies below `y`.
  indexAt(y: number): number {
    const base = this.sums[this.head];
    let lo = 0;
    let hi = this.rows.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.sums[this.head + mid + 1] - base <= y) lo = mid + 1;
      else hi = mid;
    }
    return Math.min(lo, Math.max(0, this.rows.length - 1));
  }

  // Recomputes the running sums from row `from` to the end.
  private sum(from: number): void {
    const end = this.head + this.rows.length;
    const sums = this.sums;
    const heights = this.heights;
    for (let slot = this.head + from; slot < end; slot++) sums[slot + 1] = sums[slot] + heights[slot];
    this.dirtyFrom = Infinity;
  }
}
