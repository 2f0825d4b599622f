import { expect, test } from 'vitest';
import { edgeStartPx, fitEdges, gameLeastPx, type EdgeFit } from './edgeSizes';

const across = (over: Partial<EdgeFit>): EdgeFit => ({
  total: 1280, shown: {}, wanted: {}, restoring: false, start: edgeStartPx.across, gameLeast: gameLeastPx.across, ...over,
});

test.each([
  ['a new edge takes its start width from the game; the one there keeps its own',
    across({ shown: { right: 320, left: undefined } }), { right: 320, left: 320 }],
  ['an edge the user widened keeps its width when another appears',
    across({ shown: { right: 450, left: undefined } }), { right: 450, left: 320 }],
  ['an edge shown again comes back at the width it had',
    across({ shown: { right: 320, left: undefined }, wanted: { left: 260 } }), { right: 320, left: 260 }],
  ['an edge squeezed to its least in a stored layout comes back at its start width',
    across({ shown: { right: 100, left: 320 }, restoring: true }), { right: 320, left: 320 }],
  ['outside a restore, an edge the user made narrow stays so',
    across({ shown: { right: 100, left: 320 } }), { right: 100, left: 320 }],
  ['a window too small for all shrinks every edge in proportion, the game keeping its least',
    across({ total: 800, shown: { right: 320, left: undefined } }), { right: 240, left: 240 }],
  ['no edge goes below its least however small the window',
    across({ total: 400, shown: { right: 320, left: 320 } }), { right: 100, left: 100 }],
  ['top and bottom start at their own height',
    { ...across({ shown: { bottom: undefined } }), total: 800, start: edgeStartPx.along, gameLeast: gameLeastPx.along }, { bottom: 200 }],
  ['edges squeezed by a small window grow back to what they ask for when it widens',
    across({ total: 1280, shown: { right: 240, left: 240 }, wanted: { right: 320, left: 400 } }), { right: 320, left: 400 }],
])('%s', (_, fit, want) => {
  expect(fitEdges(fit).sizes).toEqual(want);
});

test('a squeezed edge still asks for its own size', () => {
  const fit = fitEdges({ total: 800, shown: { right: 320, left: undefined }, wanted: {}, restoring: false, start: 320, gameLeast: 320 });
  expect(fit).toEqual({ sizes: { right: 240, left: 240 }, wanted: { right: 320, left: 320 } });
});
