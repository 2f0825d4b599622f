// The JSON form of a styled line as the back end sends it.
export type Color =
  | { kind: 'default' }
  | { kind: 'indexed'; i: number }
  | { kind: 'rgb'; r: number; g: number; b: number };

export interface Style {
  fg: Color;
  bg: Color;
  bold: boolean;
  dim: boolean;
  italic: boolean;
  underline: boolean;
  reverse: boolean;
}

export interface Span {
  text: string;
  style: Style;
}

export interface Line {
  spans: Span[];
  prompt: boolean;
}

const colorKey = (c: Color): string =>
  c.kind === 'indexed' ? `i${c.i}` : c.kind === 'rgb' ? `r${c.r},${c.g},${c.b}` : 'd';

// Lines arrive as fresh JSON with one style object per span, though a session uses few styles; sharing one
// object per distinct style keeps a long scrollback at a fraction of its size. The table is bounded: a game
// that paints in endless true colours makes it start afresh, which costs only sharing.
export class StyleTable {
  private styles = new Map<string, Style>();

  constructor(private readonly limit = 4096) {}

  get size(): number {
    return this.styles.size;
  }

  // Replaces the styles of a line the caller owns (just parsed) by their shared copies, and returns it.
  share(line: Line): Line {
    for (const span of line.spans) {
      const s = span.style;
      const key = `${colorKey(s.fg)} ${colorKey(s.bg)} ${+s.bold}${+s.dim}${+s.italic}${+s.underline}${+s.reverse}`;
      const known = this.styles.get(key);
      if (known) {
        span.style = known;
        continue;
      }
      if (this.styles.size >= this.limit) this.styles.clear();
      this.styles.set(key, s);
    }
    return line;
  }
}
