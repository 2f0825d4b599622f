// The toolbar reaches a tab's dock through this page-wide table, keyed by layout key.
import type { DockviewApi } from 'dockview-react';

export interface DockReveal {
  reveal: (id: string) => void;
}

const registry = new Map<string, DockReveal>();

// Returns the removal, which leaves a newer dock of the same key in place.
export function registerReveal(layoutKey: string, entry: DockReveal): () => void {
  registry.set(layoutKey, entry);
  return () => {
    if (registry.get(layoutKey) === entry) registry.delete(layoutKey);
  };
}

export function revealPanel(api: DockviewApi | null, id: string, layoutKey: string): void {
  if (!api) return;
  try {
    registry.get(layoutKey)?.reveal(id);
  } catch (error) {
    console.error('revealPanel failed', error);
  }
}
