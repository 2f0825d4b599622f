// How wide (left, right) or high (top, bottom) each shown edge group is. The manager takes a new edge's
// room from its neighbouring edge before the game, and squeezes edges one after another to their least:
// here every edge keeps its size, a new one takes its start size from the game, and only when the window
// cannot hold them all beside the game do all shrink, in proportion.
import type { Edge } from './placement';

export const edgeStartPx = { across: 320, along: 200 };
export const edgeLeastPx = 100;
// The game keeps room for its output and command line: some 40 columns, or a few lines and the command bar.
export const gameLeastPx = { across: 320, along: 160 };

export const isAcross = (edge: Edge) => edge === 'left' || edge === 'right';

export interface EdgeFit {
  // The room of the edges and the game together, along the axis.
  total: number;
  // The shown edges of the axis and the size each had before the change, none for an edge just shown.
  shown: Partial<Record<Edge, number | undefined>>;
  // The size an edge had when it was last shown.
  remembered: Partial<Record<Edge, number>>;
  // Starting from a stored layout: an edge at its least there comes back at its start size.
  restoring: boolean;
  start: number;
  gameLeast: number;
}

export function fitEdges({ total, shown, remembered, restoring, start, gameLeast }: EdgeFit): Partial<Record<Edge, number>> {
  const want: Partial<Record<Edge, number>> = {};
  for (const edge of Object.keys(shown) as Edge[]) {
    let size = shown[edge] ?? remembered[edge] ?? start;
    if (restoring && size <= edgeLeastPx) size = start;
    want[edge] = Math.max(edgeLeastPx, size);
  }
  const sum = Object.values(want).reduce((a, b) => a + b, 0);
  const room = total - gameLeast;
  if (sum <= room || sum === 0) return want;
  const scale = Math.max(0, room) / sum;
  for (const edge of Object.keys(want) as Edge[]) want[edge] = Math.max(edgeLeastPx, Math.floor(want[edge]! * scale));
  return want;
}
