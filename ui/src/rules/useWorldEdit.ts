// Loading and saving one stored world from the rule views. Saves lay only the keys a view changed over a
// fresh copy of the world, so a running session's own writes in between survive.
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorMessage, invoke } from '../bridge/invoke';
import type { Profile } from '../records/records';
import { listWorlds, saveWorld } from '../worlds/store';

export const worldGone = 'That world no longer exists.';

export interface WorldEdit {
  profile: Profile | null;
  error: string | null;
  setError: (error: string | null) => void;
  save: (world: Profile) => Promise<boolean>;
  reload: () => Promise<void>;
}

export function changedKeys(loaded: Profile, edited: Profile): Partial<Profile> {
  const changed: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(edited)) {
    if (JSON.stringify(value) !== JSON.stringify((loaded as unknown as Record<string, unknown>)[key])) changed[key] = value;
  }
  return changed as Partial<Profile>;
}

export function useWorldEdit(name: string): WorldEdit {
  const [profile, setProfile] = useState<Profile | null>(null);
  const [error, setError] = useState<string | null>(null);
  const loaded = useRef<Profile | null>(null);
  const live = useRef(true);

  const keep = useCallback((world: Profile | null) => {
    loaded.current = world;
    if (live.current) setProfile(world);
  }, []);

  const reload = useCallback(async () => {
    try {
      keep((await listWorlds()).find((w) => w.name === name) ?? null);
    } catch (e) {
      if (live.current) setError(errorMessage(e));
    }
  }, [name, keep]);

  useEffect(() => {
    live.current = true;
    void reload();
    return () => {
      live.current = false;
    };
  }, [reload]);

  const save = useCallback(
    async (world: Profile) => {
      try {
        const fresh = (await listWorlds()).find((w) => w.name === name);
        if (!fresh) {
          if (live.current) setError(worldGone);
          return false;
        }
        const merged = { ...fresh, ...changedKeys(loaded.current ?? fresh, world) };
        await saveWorld(merged);
        keep(merged);
        return true;
      } catch (e) {
        if (live.current) setError(errorMessage(e));
        return false;
      }
    },
    [name, keep],
  );

  return { profile, error, setError, save, reload };
}

export interface InstallTarget {
  sid: number;
  command: string;
  arg: string;
}

// A rule the session could not compile: it is saved, and named with the engine's text.
export interface RuleProblem {
  id: string;
  error: string;
}

export type ListChange<T> = T[] | ((latest: T[]) => T[]);

export interface WorldList<T> {
  profile: Profile | null;
  items: T[];
  error: string | null;
  setError: (error: string | null) => void;
  problems: RuleProblem[];
  persist: (change: ListChange<T>, extra?: Partial<Profile>) => Promise<boolean>;
}

function asProblems(answer: unknown): RuleProblem[] {
  if (!Array.isArray(answer)) return [];
  return answer.filter(
    (p): p is RuleProblem => typeof p === 'object' && p !== null && typeof p.id === 'string' && typeof p.error === 'string',
  );
}

// Changes queue up: each applies to the newest list (queued ones included), and saves run one at a time in
// order, so a quick second toggle never undoes the first. A failed save drops what was queued after it.
export function useWorldList<T>(name: string, key: keyof Profile, install?: InstallTarget): WorldList<T> {
  const edit = useWorldEdit(name);
  const { profile, save, setError } = edit;
  const [problems, setProblems] = useState<RuleProblem[]>([]);
  const items = ((profile?.[key] as T[] | undefined) ?? []) as T[];
  const profileRef = useRef(profile);
  profileRef.current = profile;
  const pending = useRef<{ latest: T[]; queue: Promise<boolean>; generation: number } | null>(null);
  const generation = useRef(0);
  const installRef = useRef(install);
  installRef.current = install;

  const persist = useCallback(
    (change: ListChange<T>, extra?: Partial<Profile>): Promise<boolean> => {
      const base = profileRef.current;
      if (!base) {
        setError(worldGone);
        return Promise.resolve(false);
      }
      const savedList = (base[key] as T[] | undefined) ?? [];
      const current = pending.current ?? { latest: savedList, queue: Promise.resolve(true), generation: generation.current };
      const next = typeof change === 'function' ? change(current.latest) : change;
      const mine = current.generation;
      const queue = current.queue.then(async (previousOk) => {
        if (!previousOk || generation.current !== mine) return false;
        const world = { ...(profileRef.current ?? base), ...extra, [key]: next } as Profile;
        const ok = await save(world);
        if (!ok) {
          generation.current++;
          pending.current = null;
          return false;
        }
        const target = installRef.current;
        if (target) {
          try {
            setProblems(asProblems(await invoke(target.command, { sid: target.sid, [target.arg]: next })));
          } catch (e) {
            setError(errorMessage(e));
          }
        }
        return true;
      });
      const entry = { latest: next, queue, generation: mine };
      pending.current = entry;
      void queue.then(() => {
        if (pending.current === entry) pending.current = null;
      });
      return queue;
    },
    [key, save, setError],
  );

  return { profile, items, error: edit.error, setError, problems, persist };
}
