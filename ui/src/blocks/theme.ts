// The four chrome themes. Page surfaces read these through the "--brask-" custom properties;
// game output keeps the output palette.
export const themeColorNames = [
  'bg',
  'bg-2',
  'surface',
  'surface-2',
  'surface-3',
  'surface-4',
  'border-dim',
  'border',
  'border-2',
  'border-3',
  'text-bright',
  'text',
  'text-mid',
  'text-dim',
  'accent',
  'on-accent',
  'accent-hover',
  'accent-text',
  'warn',
  'warn-dim',
  'danger',
  'danger-strong',
  'danger-bg',
  'danger-border',
  'ok',
  'toggle-off',
  'toggle-on',
  'toggle-knob',
] as const;

export type ThemeColorName = (typeof themeColorNames)[number];

export interface Theme {
  id: string;
  name: string;
  colors: Record<ThemeColorName, string>;
}

export const themes: Theme[] = [
  {
    id: 'dark',
    name: 'Dark',
    colors: {
      'bg': '#0c0c0c',
      'bg-2': '#111111',
      'surface': '#1b1b1b',
      'surface-2': '#232323',
      'surface-3': '#2a2a2a',
      'surface-4': '#666666',
      'border-dim': '#2c2c2c',
      'border': '#333333',
      'border-2': '#444444',
      'border-3': '#5a5a5a',
      'text-bright': '#ffffff',
      'text': '#dddddd',
      'text-mid': '#aaaaaa',
      'text-dim': '#888888',
      'accent': '#2f5a8f',
      'on-accent': '#ffffff',
      'accent-hover': '#3a6ea5',
      'accent-text': '#6ab0f3',
      'warn': '#c9a227',
      'warn-dim': '#6a5a1a',
      'danger': '#f36a6a',
      'danger-strong': '#cc0000',
      'danger-bg': '#6a2a2a',
      'danger-border': '#8a3a3a',
      'ok': '#4e9a06',
      'toggle-off': '#8a2f2f',
      'toggle-on': '#3f8f1f',
      'toggle-knob': '#ffffff',
    },
  },
  {
    id: 'midnight',
    name: 'Midnight',
    colors: {
      'bg': '#000000',
      'bg-2': '#060606',
      'surface': '#0d0d0d',
      'surface-2': '#141414',
      'surface-3': '#1c1c1c',
      'surface-4': '#585858',
      'border-dim': '#1e1e1e',
      'border': '#282828',
      'border-2': '#383838',
      'border-3': '#4c4c4c',
      'text-bright': '#ffffff',
      'text': '#d6d6d6',
      'text-mid': '#9e9e9e',
      'text-dim': '#7b7b7b',
      'accent': '#1f4c82',
      'on-accent': '#ffffff',
      'accent-hover': '#2d6299',
      'accent-text': '#5aa6ef',
      'warn': '#c9a227',
      'warn-dim': '#5c4e16',
      'danger': '#f05f5f',
      'danger-strong': '#b80000',
      'danger-bg': '#5a2222',
      'danger-border': '#7d3333',
      'ok': '#458c05',
      'toggle-off': '#7a2626',
      'toggle-on': '#37801a',
      'toggle-knob': '#ffffff',
    },
  },
  {
    id: 'light',
    name: 'Light',
    colors: {
      'bg': '#ffffff',
      'bg-2': '#f4f4f4',
      'surface': '#ececec',
      'surface-2': '#e3e3e3',
      'surface-3': '#d9d9d9',
      'surface-4': '#9a9a9a',
      'border-dim': '#dcdcdc',
      'border': '#c4c4c4',
      'border-2': '#a8a8a8',
      'border-3': '#8a8a8a',
      'text-bright': '#000000',
      'text': '#1f1f1f',
      'text-mid': '#4d4d4d',
      'text-dim': '#6b6b6b',
      'accent': '#2f5a8f',
      'on-accent': '#ffffff',
      'accent-hover': '#24486f',
      'accent-text': '#1a5fa8',
      'warn': '#7d620d',
      'warn-dim': '#d8c98a',
      'danger': '#b32020',
      'danger-strong': '#d10000',
      'danger-bg': '#f2d6d6',
      'danger-border': '#d09999',
      'ok': '#2f6b04',
      'toggle-off': '#a33232',
      'toggle-on': '#2f7a06',
      'toggle-knob': '#ffffff',
    },
  },
  {
    id: 'contrast',
    name: 'High contrast',
    colors: {
      'bg': '#000000',
      'bg-2': '#000000',
      'surface': '#000000',
      'surface-2': '#0a0a0a',
      'surface-3': '#151515',
      'surface-4': '#8a8a8a',
      'border-dim': '#6a6a6a',
      'border': '#8a8a8a',
      'border-2': '#b4b4b4',
      'border-3': '#ffffff',
      'text-bright': '#ffffff',
      'text': '#ffffff',
      'text-mid': '#e4e4e4',
      'text-dim': '#c4c4c4',
      'accent': '#0a5fd0',
      'on-accent': '#ffffff',
      'accent-hover': '#3d84e8',
      'accent-text': '#7ec3ff',
      'warn': '#ffd23f',
      'warn-dim': '#8a7420',
      'danger': '#ff8a8a',
      'danger-strong': '#ff2d2d',
      'danger-bg': '#7a1414',
      'danger-border': '#ff6b6b',
      'ok': '#4ce619',
      'toggle-off': '#d10000',
      'toggle-on': '#4ce619',
      'toggle-knob': '#000000',
    },
  },
];

export function themeById(id: string | null | undefined): Theme {
  return themes.find((theme) => theme.id === id) ?? themes[0];
}

export function applyTheme(id: string | null | undefined, root: HTMLElement = document.documentElement): void {
  const theme = themeById(id);
  for (const name of themeColorNames) root.style.setProperty(`--brask-${name}`, theme.colors[name]);
  root.dataset.theme = theme.id;
}

// WCAG 2 contrast of two "#rrggbb" colours, from 1 to 21.
export function contrastRatio(a: string, b: string): number {
  const [la, lb] = [luminance(a), luminance(b)];
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

function luminance(hex: string): number {
  const channel = (i: number) => {
    const v = parseInt(hex.slice(i, i + 2), 16) / 255;
    return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(1) + 0.7152 * channel(3) + 0.0722 * channel(5);
}

export const readableContrast = 4.5;

// The colours of the notes the page writes into the output (notices, errors, sent commands, times), which
// sit on the output palette's background, not on the chrome's: each takes the first theme's colour of its
// role that reads there, else black or white.
export type NoteColors = Record<'note' | 'error' | 'sent' | 'dim', string>;
const noteRoles: Record<keyof NoteColors, ThemeColorName> = { note: 'accent-text', error: 'danger', sent: 'warn', dim: 'text-dim' };

export function noteColors(background: string): NoteColors {
  const bg = /^#[0-9a-fA-F]{6}$/.test(background) ? background : '#000000';
  const pick = (role: ThemeColorName) =>
    themes.map((theme) => theme.colors[role]).find((color) => contrastRatio(color, bg) >= readableContrast) ??
    (contrastRatio('#000000', bg) > contrastRatio('#ffffff', bg) ? '#000000' : '#ffffff');
  const out = {} as NoteColors;
  for (const [name, role] of Object.entries(noteRoles) as [keyof NoteColors, ThemeColorName][]) out[name] = pick(role);
  return out;
}
