// Which typed lines are moves, for the mapper to follow.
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
