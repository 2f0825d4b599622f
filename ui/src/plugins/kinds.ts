// The six kinds of item a plugin carries, in the order every plugin view lists them, with their labels.
export const itemKinds = [
  { kind: 'triggers', label: 'toolbar.triggers' },
  { kind: 'aliases', label: 'toolbar.aliases' },
  { kind: 'timers', label: 'toolbar.timers' },
  { kind: 'macros', label: 'toolbar.macros' },
  { kind: 'variables', label: 'toolbar.vars' },
  { kind: 'panes', label: 'toolbar.panes' },
] as const;

export type ItemKind = (typeof itemKinds)[number]['kind'];

export const kindLabel = (kind: ItemKind) => itemKinds.find((k) => k.kind === kind)!.label;
