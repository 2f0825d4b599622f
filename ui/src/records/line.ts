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
