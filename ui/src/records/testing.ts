// Test helpers for styled lines.
import type { Style } from './line';

// The style of plain text, with the given fields changed.
export const style = (more: Partial<Style> = {}): Style => ({
  fg: { kind: 'default' },
  bg: { kind: 'default' },
  bold: false,
  dim: false,
  italic: false,
  underline: false,
  reverse: false,
  ...more,
});
