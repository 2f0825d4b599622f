import type { Palette } from '../records/records';
import { t } from '../i18n/i18n';
import { defaultPalette } from './defaults';

export const paletteColorKeys = [
  'palette.black', 'palette.red', 'palette.green', 'palette.yellow',
  'palette.blue', 'palette.magenta', 'palette.cyan', 'palette.white',
  'palette.brightBlack', 'palette.brightRed', 'palette.brightGreen', 'palette.brightYellow',
  'palette.brightBlue', 'palette.brightMagenta', 'palette.brightCyan', 'palette.brightWhite',
];

export interface PaletteEditorProps {
  palette: Palette;
  onChange: (palette: Palette) => void;
}

function Picker({ label, value, onChange }: { label: string; value: string; onChange: (v: string) => void }) {
  return (
    <label className="palette-picker">
      <input type="color" value={value} onChange={(event) => onChange(event.target.value)} />
      <span>{label}</span>
    </label>
  );
}

export function PaletteEditor({ palette, onChange }: PaletteEditorProps) {
  const fallback = defaultPalette();
  const setAnsi = (index: number, value: string) => {
    const ansi = fallback.ansi.map((colour, i) => palette.ansi[i] ?? colour);
    ansi[index] = value;
    onChange({ ...palette, ansi });
  };
  return (
    <div className="palette-editor">
      <div className="palette-grid">
        {paletteColorKeys.map((key, i) => (
          <Picker key={key} label={t(key)} value={palette.ansi[i] ?? fallback.ansi[i]} onChange={(v) => setAnsi(i, v)} />
        ))}
      </div>
      <div className="palette-base">
        <Picker label={t('palette.defaultText')} value={palette.fg} onChange={(fg) => onChange({ ...palette, fg })} />
        <Picker label={t('palette.background')} value={palette.bg} onChange={(bg) => onChange({ ...palette, bg })} />
      </div>
    </div>
  );
}
