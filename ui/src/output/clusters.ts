// Text as a row draws it. A grapheme cluster is laid out as one unit, and a cluster of tens of
// thousands of combining marks or joiners (which games can send) costs the window seconds each time it
// is laid out, so a run of more than `maxRunCodePoints` such code points is drawn cut, as terminals do.
// The rest stays in the document, hidden, so that copying and finding see the whole text.

// Code points that join what comes before them rather than start anything of their own: marks, and
// the format characters (joiners, variation and tag selectors). An open-ended repeat of the class costs
// microseconds a character in V8, so a run is found by its first 32 and ended by the next other one.
const runStart = /[\p{M}\p{Cf}]{32}/gu;
const runEnd = /[^\p{M}\p{Cf}]/gu;

export const maxRunCodePoints = 31;

export interface DrawnPiece {
  text: string;
  hidden: boolean;
}

// The pieces of `text` to draw, shown and hidden in turn; null when it is drawn whole (almost always).
export function drawnPieces(text: string): DrawnPiece[] | null {
  runStart.lastIndex = 0;
  let run = runStart.exec(text);
  if (!run) return null;
  const pieces: DrawnPiece[] = [];
  let at = 0;
  while (run) {
    // The first code points of the run stay with what precedes it, counted by code point.
    let kept = run.index;
    for (let n = 0; n < maxRunCodePoints; n++) kept += text.codePointAt(kept)! > 0xffff ? 2 : 1;
    runEnd.lastIndex = run.index + run[0].length;
    const end = runEnd.exec(text)?.index ?? text.length;
    pieces.push({ text: text.slice(at, kept), hidden: false }, { text: text.slice(kept, end), hidden: true });
    at = end;
    runStart.lastIndex = end;
    run = runStart.exec(text);
  }
  if (at < text.length) pieces.push({ text: text.slice(at), hidden: false });
  return pieces;
}
