// Row heights and offsets for a long list whose rows are known by key. Rows start at an estimated height
// and take their measured height once drawn. A change that drops rows from the head and appends at the
// tail (the usual case for game output) reuses the heights by shifting them, without looking up every key.
export interface RowLike {
  key: string;
}

export class RowLayout {
  private rows: readonly RowLike[] = [];
  private heights = new Float64Array(0);
  private offsets = new Float64Array(1);
  private measured = new Map<string, number>();
  // Rows dropped from the head by the last update and the height they took.
  lastShift = 0;
  lastShiftHeight = 0;

  constructor(readonly estimate: number) {}

  get count(): number {
    return this.rows.length;
  }

  get total(): number {
    return this.offsets[this.rows.length];
  }

  offset(index: number): number {
    return this.offsets[index];
  }

  height(index: number): number {
    return this.heights[index];
  }

  update(rows: readonly RowLike[]): void {
    if (rows === this.rows) return;
    const old = this.rows;
    const shift = old.length && rows.length ? old.indexOf(rows[0]) : -1;
    const kept = shift >= 0 ? old.length - shift : 0;
    this.reserve(rows.length);
    const heights = this.heights;
    this.lastShift = 0;
    this.lastShiftHeight = 0;
    if (shift >= 0 && kept <= rows.length && rows[kept - 1] === old[old.length - 1]) {
      heights.copyWithin(0, shift, old.length);
      heights.fill(this.estimate, kept, rows.length);
      this.lastShift = shift;
      this.lastShiftHeight = this.offsets[shift];
      // Forget heights of rows that left, so the map stays the size of what was ever drawn and is still here.
      for (let i = 0; i < shift; i++) this.measured.delete(old[i].key);
    } else {
      for (let i = 0; i < rows.length; i++) heights[i] = this.measured.get(rows[i].key) ?? this.estimate;
      if (this.measured.size > rows.length) {
        const present = new Set(rows.map((row) => row.key));
        for (const key of this.measured.keys()) if (!present.has(key)) this.measured.delete(key);
      }
    }
    this.rows = rows;
    this.sum(0);
  }

  // The buffers grow by half again when too small, so a list at its cap never reallocates.
  private reserve(n: number): void {
    if (this.heights.length >= n) return;
    const size = Math.max(n, Math.ceil(this.heights.length * 1.5));
    const heights = new Float64Array(size);
    heights.set(this.heights);
    const offsets = new Float64Array(size + 1);
    offsets.set(this.offsets);
    this.heights = heights;
    this.offsets = offsets;
  }

  // Returns true when a height changed.
  measure(index: number, key: string, height: number): boolean {
    if (this.rows[index]?.key !== key || this.heights[index] === height) return false;
    this.heights[index] = height;
    this.measured.set(key, height);
    this.dirtyFrom = Math.min(this.dirtyFrom, index);
    return true;
  }

  private dirtyFrom = Infinity;

  settle(): void {
    if (this.dirtyFrom !== Infinity) this.sum(this.dirtyFrom);
  }

  // The first row whose bottom lies below `y`.
  indexAt(y: number): number {
    let lo = 0;
    let hi = this.rows.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.offsets[mid + 1] <= y) lo = mid + 1;
      else hi = mid;
    }
    return Math.min(lo, Math.max(0, this.rows.length - 1));
  }

  private sum(from: number): void {
    const n = this.rows.length;
    const offsets = this.offsets;
    const heights = this.heights;
    for (let i = from; i < n; i++) offsets[i + 1] = offsets[i] + heights[i];
    this.dirtyFrom = Infinity;
  }
}
