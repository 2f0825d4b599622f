// The save rule the variables and panes dialogs share: names trimmed, blank ones dropped without a word,
// and the first name that an earlier row already has (case counts) refused.
export type Checked<T> = { ok: true; rows: T[] } | { ok: false; duplicate: string };

export function checkNames<T extends { name: string }>(rows: readonly T[]): Checked<T> {
  const seen = new Set<string>();
  const kept: T[] = [];
  for (const row of rows) {
    const name = row.name.trim();
    if (!name) continue;
    if (seen.has(name)) return { ok: false, duplicate: name };
    seen.add(name);
    kept.push({ ...row, name });
  }
  return { ok: true, rows: kept };
}

// Rows keyed by the page, not by anything stored: stored ids can repeat or be missing.
export interface Keyed<T> {
  key: number;
  value: T;
}

let nextKey = 0;
export function keyed<T>(values: readonly T[]): Keyed<T>[] {
  return values.map((value) => ({ key: nextKey++, value }));
}

export function changeRow<T>(rows: readonly Keyed<T>[], key: number, changed: Partial<T>): Keyed<T>[] {
  return rows.map((row) => (row.key === key ? { key, value: { ...row.value, ...changed } } : row));
}
