// The stored records the page reads and writes, in their JSON form (snake_case keys).
export interface Palette {
  ansi: string[];
  fg: string;
  bg: string;
}

export interface Settings {
  language: string;
  theme: string;
  keep_command: boolean;
  no_auto_dock: boolean;
  font_family: string;
  font_size: number;
  scrollback_lines: number;
  stack_cap: number;
  speedwalk_cap: number;
  palette: Palette;
  bold_is_bright: boolean;
  log_level: string;
  // Unset (null, or absent from an older file): on while a screen reader is at work.
  speak_lines?: boolean | null;
}

export interface MapField {
  options: { label: string; path: string }[];
}

export interface MapConfig {
  id: string;
  name: string;
  exits: string;
  environment: string;
  desc: string;
  area: string;
  shape: string;
  fields: MapField[];
}

export interface Vital {
  id: string;
  label: string;
  value: string;
  max: string;
  color: string;
  [key: string]: unknown;
}

export interface VitalsConfig {
  vitals: Vital[];
  [key: string]: unknown;
}

// The nested lists belong to their editors; the page shell passes them through untouched.
export interface Profile {
  schema: number;
  name: string;
  link: string;
  host: string;
  port: number;
  auto_login: boolean;
  tls: boolean;
  tls_pin: string;
  login_commands: string;
  triggers: unknown[];
  aliases: unknown[];
  timers: unknown[];
  mud: string;
  variables: unknown[];
  macros: unknown[];
  respect_numlock: boolean;
  map: MapConfig;
  vitals: VitalsConfig;
  panes: unknown[];
  disabled_plugins: string[];
  approved_plugins: unknown[];
  plugin_overrides: unknown[];
  wires: unknown[];
  log_session: boolean;
  log_timestamps: boolean;
  prompt_marks: boolean;
  encoding: string | null;
  auto_reconnect: boolean;
  reconnect_login: boolean;
  input: { stack_char: string; speedwalk_prefix: string };
  palette: Palette | null;
  theme: string | null;
}

export interface CatalogEntry {
  id: string;
  name: string;
  host: string;
  port: number;
  website?: string;
  status?: string;
  tmc?: string;
  [key: string]: unknown;
}
