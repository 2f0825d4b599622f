// A span's text as a row draws it: over-long runs of joining code points cut, their rest hidden but
// kept in the document for selection and copying (see clusters.ts).
import { Fragment } from 'react';
import { drawnPieces } from './clusters';

export function DrawnText({ text }: { text: string }) {
  const pieces = drawnPieces(text);
  if (!pieces) return text;
  return pieces.map((piece, i) => (
    <Fragment key={i}>{piece.hidden ? <span className="cut-run" hidden>{piece.text}</span> : piece.text}</Fragment>
  ));
}
