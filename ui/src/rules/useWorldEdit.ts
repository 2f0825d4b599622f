// Loading and saving one stored world from the rule views. A save sends only the keys a view changed, which the
// back end lays over the world as stored, so a running session's own writes in between survive.
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorMessage, invoke } from '../bridge/invoke';
import type { Profile } from '../records/records';
import { saveWorldKeys, storedWorld } from '../worlds/store';

export const worldGone = 'That world no longer exists.';

export interface WorldEdit {
  profile: Profile | null;
  error: string | null;
  setError: (error: string | null) => void;
  save: (world: Profile) => Promise<boolean>;
  reload: () => Promise<void>;
  // Settles once the first load has answered, so a change made before it applies to the loaded world.
  loaded: () => Promise<void>;
  // The copy last loaded or saved, newer than `profile` until the next render.
  latest: () => Profile | null;
}

// Equal JSON text, without writing out what is shared: a list with one item changed writes only that item.
export function sameJson(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (Array.isArray(a) && Array.isArray(b))
    return a.length === b.length && a.every((item, i) => sameJson(item ?? null, b[i] ?? null));
  return JSON.stringify(a) === JSON.stringify(b);
}

export function changedKeys(loaded: Profile, edited: Profile): Partial<Profile> {
  const changed: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(edited)) {
    if (!sameJson(value, (loaded as unknown as Record<string, unknown>)[key])) changed[key] = value;
  }
  return changed as Partial<Profile>;
}

// With no name nothing is loaded or saved.
export function useWorldEdit(name: string | null): WorldEdit {
  const [profile, setProfile] = useState<Profile | null>(null);
  const [error, setError] = useState<string | null>(null);
  const copy = useRef<Profile | null>(null);
  const live = useRef(true);

  const keep = useCallback((world: Profile | null) => {
    copy.current = world;
    if (live.current) setProfile(world);
  }, []);

  const reload = useCallback(async () => {
    if (name === null) return;
    try {
      keep((await storedWorld(name)) ?? null);
    } catch (e) {
      if (live.current) setError(errorMessage(e));
    }
  }, [name, keep]);

  const first = useRef<Promise<void>>(Promise.resolve());
  useEffect(() => {
    live.current = true;
    first.current = reload();
    return () => {
      live.current = false;
    };
  }, [reload]);

  const save = useCallback(
    async (world: Profile) => {
      try {
        const base = copy.current;
        if (!base) {
          if (live.current) setError(worldGone);
          return false;
        }
        const changed = changedKeys(base, world);
        const keys = Object.keys(changed) as (keyof Profile)[];
        // Even with nothing changed the save goes, so a world deleted meanwhile is named.
        await saveWorldKeys({ ...base, ...changed }, keys);
        keep({ ...base, ...changed });
        return true;
      } catch (e) {
        // The store's text for a world no longer there reads as this view's own.
        const text = errorMessage(e);
        if (live.current) setError(text === `${name} could not be read.` ? worldGone : text);
        return false;
      }
    },
    [name, keep],
  );

  const loaded = useCallback(() => first.current, []);
  const latest = useCallback(() => copy.current, []);
  return { profile, error, setError, save, reload, loaded, latest };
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
  // True while changes are on their way to the world and the session.
  busy: boolean;
  persist: (change: ListChange<T>, extra?: Partial<Profile>) => Promise<boolean>;
}

// A task queued from a frame callback runs once that frame has been painted. Where no frame comes (a hidden
// window draws none), the save goes on after a moment.
const framePaintedOrTimeoutMs = 100;
const afterPaint = () =>
  new Promise<void>((resolve) => {
    const fallback = setTimeout(resolve, framePaintedOrTimeoutMs);
    requestAnimationFrame(() =>
      setTimeout(() => {
        clearTimeout(fallback);
        resolve();
      }, 0),
    );
  });

function asProblems(answer: unknown): RuleProblem[] {
  if (!Array.isArray(answer)) return [];
  return answer.filter(
    (p): p is RuleProblem => typeof p === 'object' && p !== null && typeof p.id === 'string' && typeof p.error === 'string',
  );
}

// Changes queue up and run one at a time, each applied to the list the one before it saved, so a quick second
// toggle never undoes the first. A failed save drops what was queued after it; the list stays as last saved.
// While changes are on their way the list shows them applied, so a switch moves at the click, not after two
// round trips carrying the whole world.
export function useWorldList<T>(name: string | null, key: keyof Profile, install?: InstallTarget): WorldList<T> {
  const edit = useWorldEdit(name);
  const { profile, save, setError, loaded, latest } = edit;
  const [problems, setProblems] = useState<RuleProblem[]>([]);
  const saved = ((profile?.[key] as T[] | undefined) ?? []) as T[];
  const [ahead, setAhead] = useState<T[] | null>(null);
  const items = ahead ?? saved;
  const shown = useRef(items);
  shown.current = items;
  const inFlight = useRef(0);
  const chain = useRef<{ queue: Promise<T[] | null>; generation: number } | null>(null);
  const generation = useRef(0);
  const installRef = useRef(install);
  installRef.current = install;

  const persist = useCallback(
    (change: ListChange<T>, extra?: Partial<Profile>): Promise<boolean> => {
      const mine = generation.current;
      if (latest()) {
        shown.current = Array.isArray(change) ? change : change(shown.current);
        setAhead(shown.current);
      }
      inFlight.current++;
      const previous =
        chain.current?.generation === mine
          ? chain.current.queue
          : loaded().then(() => ((latest()?.[key] as T[] | undefined) ?? []) as T[]);
      const queue = previous.then(async (list): Promise<T[] | null> => {
        // The switch paints before the world is read and written: both carry the whole list.
        await afterPaint();
        if (list === null || generation.current !== mine) return null;
        const base = latest();
        if (!base) {
          setError(worldGone);
          return null;
        }
        const next = Array.isArray(change) ? change : change(list);
        if (!(await save({ ...base, ...extra, [key]: next } as Profile))) {
          generation.current++;
          return null;
        }
        const target = installRef.current;
        if (target) {
          try {
            const found = asProblems(await invoke(target.command, { sid: target.sid, [target.arg]: next }));
            // The same answer keeps its identity, so the rows marked from it are not made again.
            setProblems((current) => (sameJson(current, found) ? current : found));
          } catch (e) {
            setError(errorMessage(e));
          }
        }
        return next;
      });
      chain.current = { queue, generation: mine };
      return queue.then((done) => {
        // The last change to settle hands the list back to the world as saved.
        if (--inFlight.current === 0) setAhead(null);
        return done !== null;
      });
    },
    [key, save, setError, loaded, latest],
  );

  return { profile, items, error: edit.error, setError, problems, busy: ahead !== null, persist };
}
