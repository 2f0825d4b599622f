import { themeById, type ThemeColorName } from './theme';

const shown: ThemeColorName[] = ['bg', 'surface', 'border', 'text', 'accent', 'warn'];

export function ThemeSwatch({ id }: { id: string }) {
  const theme = themeById(id);
  return (
    <div className="theme-swatch">
      {shown.map((name) => (
        <span key={name} title={name} style={{ background: theme.colors[name] }} />
      ))}
    </div>
  );
}
