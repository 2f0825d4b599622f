// Fresh default records; each call returns a new object so callers may change it freely.
import type { MapConfig, Palette, Profile, Settings, Vital, VitalsConfig } from '../records/records';

export function defaultPalette(): Palette {
  return {
    ansi: [
      '#000000', '#cc0000', '#4e9a06', '#c4a000', '#3465a4', '#75507b', '#06989a', '#d3d7cf',
      '#555753', '#ef2929', '#8ae234', '#fce94f', '#729fcf', '#ad7fa8', '#34e2e2', '#eeeeec',
    ],
    fg: '#dddddd',
    bg: '#111111',
  };
}

export const defaultFontFamily = 'ui-monospace, "Cascadia Code", "Fira Code", Menlo, Consolas, monospace';

export function defaultSettings(): Settings {
  return {
    language: '',
    theme: 'dark',
    keep_command: false,
    no_auto_dock: false,
    font_family: defaultFontFamily,
    font_size: 14,
    scrollback_lines: 10000,
    stack_cap: 100,
    speedwalk_cap: 300,
    palette: defaultPalette(),
    bold_is_bright: true,
    log_level: 'info',
    speak_lines: null,
  };
}

export function defaultMapConfig(): MapConfig {
  return {
    id: '',
    name: '',
    exits: '',
    environment: '',
    desc: '',
    area: '',
    shape: 'square',
    fields: [0, 1, 2, 3].map(() => ({ options: [{ label: '', path: '' }] })),
  };
}

export function emptyMapGraph(): { rooms: Record<string, unknown>; edges: unknown[] } {
  return { rooms: {}, edges: [] };
}

export function defaultVitalsConfig(): VitalsConfig {
  return { vitals: [] };
}

export function defaultVitals(): Vital[] {
  const bar = (id: string, label: string, color: string): Vital => ({ id, label, value: '', max: '', color });
  return [
    bar('name', 'Name', '#9aa0a6'),
    bar('health', 'Health', '#d64550'),
    bar('mana', 'Mana', '#4a90d9'),
    bar('move', 'Move', '#6ab04c'),
    bar('xp', 'Experience', '#9aa0a6'),
    bar('tnl', 'To Next Level', '#9aa0a6'),
    bar('target', 'Target', '#9aa0a6'),
    bar('target-hp', 'Target HP', '#e0a020'),
  ];
}

export function defaultWorld(): Profile {
  return {
    schema: 1,
    name: '',
    link: '',
    host: '',
    port: 4000,
    auto_login: false,
    tls: false,
    tls_pin: '',
    login_commands: '',
    triggers: [],
    aliases: [],
    timers: [],
    mud: '',
    variables: [],
    macros: [],
    respect_numlock: false,
    map: defaultMapConfig(),
    vitals: defaultVitalsConfig(),
    panes: [],
    disabled_plugins: [],
    approved_plugins: [],
    plugin_overrides: [],
    wires: [],
    log_session: false,
    log_timestamps: false,
    prompt_marks: true,
    encoding: null,
    auto_reconnect: true,
    reconnect_login: false,
    input: { stack_char: ';', speedwalk_prefix: '.' },
    palette: null,
    theme: null,
  };
}
