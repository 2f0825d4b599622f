// What the screen reader says of a batch of new rows: the game's lines and the session's own notes, one
// a line, without the echo of what the player typed (he knows it) and without blank rows.
import { rowText, type OutputRow } from '../output/rows';

export function spokenText(rows: readonly OutputRow[]): string {
  const lines: string[] = [];
  for (const row of rows) {
    if (row.kind === 'note' && row.cls === 'sent') continue;
    const text = rowText(row);
    if (text.trim()) lines.push(text);
  }
  return lines.join('\n');
}
