// The command line's pure rules: which typed lines are moves, and how the history grows and is browsed.
export const historyLimit = 200;

const directions: Record<string, string> = {
  n: 'n', north: 'n', s: 's', south: 's', e: 'e', east: 'e', w: 'w', west: 'w',
  ne: 'ne', northeast: 'ne', nw: 'nw', northwest: 'nw', se: 'se', southeast: 'se', sw: 'sw', southwest: 'sw',
  u: 'u', up: 'u', d: 'd', down: 'd',
};

// The short direction of a line that is one direction word, else null.
export function moveDirection(line: string): string | null {
  const word = line.trim().toLowerCase();
  return Object.hasOwn(directions, word) ? directions[word] : null;
}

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
