// The command line's text, kept outside React state so that a keystroke draws the command line alone:
// the input subscribes to it, everyone else reads it when they need it.
import { useSyncExternalStore } from 'react';

export class CommandText {
  #text = '';
  #listeners = new Set<() => void>();

  get = (): string => this.#text;

  set = (text: string): void => {
    if (text === this.#text) return;
    this.#text = text;
    for (const listener of this.#listeners) listener();
  };

  subscribe = (listener: () => void): (() => void) => {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  };
}

export function useCommandText(store: CommandText): string {
  return useSyncExternalStore(store.subscribe, store.get);
}
