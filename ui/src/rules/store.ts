// What a list editor edits: the world's own list from useWorldList, or a caller's (a plugin's rules).
import type { ListChange, RuleProblem } from './useWorldEdit';

export interface RuleStore<T> {
  items: T[];
  error: string | null;
  setError: (error: string | null) => void;
  persist: (change: ListChange<T>) => Promise<boolean>;
  // The list cannot grow or shrink: no add button, no delete buttons.
  fixedSet?: boolean;
  problems?: RuleProblem[];
  busy?: boolean;
}
