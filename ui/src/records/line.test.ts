import { describe, expect, it } from 'vitest';
import { StyleTable, type Line, type Style } from './line';
import { style } from './testing';

const line = (...styles: Style[]): Line => ({ spans: styles.map((s, i) => ({ text: `t${i}`, style: s })), prompt: false });

describe('StyleTable', () => {
  it('shares one object per distinct style and keeps every distinction', () => {
    const table = new StyleTable();
    const a = table.share(line(style(), style({ fg: { kind: 'indexed', i: 1 } }), style({ bold: true })));
    const b = table.share(
      line(
        style({ bold: true }),
        style({ fg: { kind: 'indexed', i: 1 } }),
        style({ bg: { kind: 'indexed', i: 1 } }),
        style({ fg: { kind: 'rgb', r: 1, g: 11, b: 1 } }),
        style({ fg: { kind: 'rgb', r: 11, g: 1, b: 1 } }),
        style(),
      ),
    );
    expect(b.spans[0].style).toBe(a.spans[2].style);
    expect(b.spans[1].style).toBe(a.spans[1].style);
    expect(b.spans[5].style).toBe(a.spans[0].style);
    expect(b.spans[2].style.bg).toEqual({ kind: 'indexed', i: 1 });
    expect(b.spans[2].style.fg).toEqual({ kind: 'default' });
    expect(b.spans[3].style).not.toBe(b.spans[4].style);
    expect(b.spans.map((s) => s.text)).toEqual(['t0', 't1', 't2', 't3', 't4', 't5']);
    expect(table.size).toBe(6);
  });

  it('starts afresh at its limit instead of growing', () => {
    const table = new StyleTable(3);
    for (let r = 0; r < 10; r++) table.share(line(style({ fg: { kind: 'rgb', r, g: 0, b: 0 } })));
    expect(table.size).toBeLessThanOrEqual(3);
    const kept = table.share(line(style({ fg: { kind: 'rgb', r: 9, g: 0, b: 0 } })));
    expect(kept.spans[0].style.fg).toEqual({ kind: 'rgb', r: 9, g: 0, b: 0 });
  });
});
