// The command line's pure rules: how the history grows and is browsed.
export const historyLimit = 200;

// Blank lines and a repeat of the last entry are not kept; the oldest entries go beyond the limit.
export function remember(history: readonly string[], line: string): string[] {
  if (!line.trim() || history.at(-1) === line) return history as string[];
  const next = [...history, line];
  return next.length > historyLimit ? next.slice(next.length - historyLimit) : next;
}

export interface Browse {
  position: number;
  text: string;
}

// ArrowUp: null when there is nothing to recall.
export function historyUp(history: readonly string[], position: number): Browse | null {
  if (!history.length) return null;
  const next = position < 0 ? history.length - 1 : Math.max(0, position - 1);
  return { position: next, text: history[next] };
}

// ArrowDown: null when not browsing; past the newest entry the field empties.
export function historyDown(history: readonly string[], position: number): Browse | null {
  if (position < 0) return null;
  const next = position + 1;
  return next >= history.length ? { position: -1, text: '' } : { position: next, text: history[next] };
}
