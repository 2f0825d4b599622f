// How wide (left, right) or high (top, bottom) each shown edge group is. The manager takes a new edge's
// room from its neighbouring edge before the game, and squeezes edges one after another to their least:
// here every edge keeps the size it asks for, a new one takes its start size from the game, and only when
// the window cannot hold them all beside the game do all shrink, in proportion, to grow back with it.
import type { Edge } from './placement';

export const edgeStartPx = { across: 320, along: 200 };
export const edgeLeastPx = 100;
// The game keeps room for its output and command line: some 40 columns, or a few lines and the command bar.
export const gameLeastPx = { across: 320, along: 160 };

export const isAcross = (edge: Edge) => edge === 'left' || edge === 'right';

export interface EdgeFit {
  // The room of the edges and the game together, along the axis.
  total: number;
  // The shown edges of the axis and the size each has now, none for an edge just shown.
  shown: Partial<Record<Edge, number | undefined>>;
  // The size each edge asks for while the window has room: the one it was given or the player dragged it to.
  wanted: Partial<Record<Edge, number>>;
  // Starting from a stored layout: an edge at its least there comes back at its start size.
  restoring: boolean;
  start: number;
  gameLeast: number;
}

// The size to give each shown edge, and the size each asks for from now on.
export function fitEdges({ total, shown, wanted, restoring, start, gameLeast }: EdgeFit): {
  sizes: Partial<Record<Edge, number>>;
  wanted: Partial<Record<Edge, number>>;
} {
  const want: Partial<Record<Edge, number>> = {};
  for (const edge of Object.keys(shown) as Edge[]) {
    let size = wanted[edge] ?? shown[edge] ?? start;
    if (restoring && size <= edgeLeastPx) size = start;
    want[edge] = Math.max(edgeLeastPx, size);
  }
  const sizes = { ...want };
  const sum = Object.values(want).reduce((a, b) => a + b, 0);
  const room = total - gameLeast;
  if (sum > room && sum > 0) {
    const scale = Math.max(0, room) / sum;
    for (const edge of Object.keys(sizes) as Edge[]) sizes[edge] = Math.max(edgeLeastPx, Math.floor(want[edge]! * scale));
  }
  return { sizes, wanted: want };
}
