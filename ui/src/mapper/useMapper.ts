// The session's map: polls GMCP, records each new room, and keeps the area on view. Every failure is silent;
// the next poll or the next user action tries again.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { invoke } from '../bridge/invoke';
import type { MapConfig } from '../records/records';
import { gmcpPackages, gmcpText, parseExits, resolveGmcpPath, type GmcpEntry } from './gmcp';

export interface MapRoom {
  id: string;
  name: string;
  environment: string;
  desc: string;
  area: string;
  x: number;
  y: number;
  z: number;
}

export interface MapEdge {
  from: string;
  to: string;
  dir: string;
  toArea?: string;
  inferred?: boolean;
}

export interface MapGraph {
  rooms: Record<string, MapRoom>;
  edges: MapEdge[];
}

export interface MapStep {
  dir: string;
  area: string;
  id: string;
}

export interface LastMove {
  dir: string;
  seq: number;
}

export interface MapReadout {
  label: string;
  value: string;
}

export interface MapperArgs {
  sid: number;
  enabled: boolean;
  world: string | null;
  config: MapConfig | null;
  lastMove: () => LastMove | null;
}

export interface Mapper {
  graph: MapGraph;
  currentId: string | null;
  currentExits: string[];
  currentArea: string;
  currentFields: MapReadout[];
  viewArea: string;
  knownAreas: string[];
  browseArea: (area: string) => void;
  relabelArea: (area: string) => void;
  routeTo: (toArea: string, toId: string) => Promise<MapStep[] | null>;
  forgetStep: (area: string, roomId: string, dir: string) => void;
  // Rooms written so far while the world's old map is imported; null when no import runs.
  importing: number | null;
  // Why the map could not be opened, as the back end said it; null while it opens.
  problem: string | null;
}

export const pollMs = 400;

const emptyGraph = (): MapGraph => ({ rooms: {}, edges: [] });

interface Memory {
  lastId: string | null;
  lastArea: string;
  seqAtLast: number;
  exitsText: string;
  fieldsText: string;
  loadedArea: string;
  browsing: boolean;
}

const freshMemory = (): Memory => ({
  lastId: null, lastArea: '', seqAtLast: 0, exitsText: '', fieldsText: '', loadedArea: '', browsing: false,
});

export function useMapper({ sid, enabled, world, config, lastMove }: MapperArgs): Mapper {
  const [graph, setGraph] = useState<MapGraph>(emptyGraph);
  const [currentId, setCurrentId] = useState<string | null>(null);
  const [currentExits, setCurrentExits] = useState<string[]>([]);
  const [currentArea, setCurrentArea] = useState('');
  const [currentFields, setCurrentFields] = useState<MapReadout[]>([]);
  const [viewArea, setViewArea] = useState('');
  const [knownAreas, setKnownAreas] = useState<string[]>([]);
  const [importing, setImporting] = useState<number | null>(null);
  const [problem, setProblem] = useState<string | null>(null);

  const memory = useRef<Memory>(freshMemory());
  // Bumped on every reset and on unmount; an answer from an older generation is dropped.
  const generation = useRef(0);
  const lastMoveRef = useRef(lastMove);
  lastMoveRef.current = lastMove;

  const idPath = config?.id ?? '';
  const active = enabled && !!world && idPath !== '';

  const loadArea = useCallback(
    async (area: string) => {
      if (!world) return;
      const gen = generation.current;
      try {
        const g = await invoke<MapGraph>('map_area', { world, area });
        if (gen !== generation.current) return;
        memory.current.loadedArea = area;
        setViewArea(area);
        setGraph(g);
      } catch {
        // silent: the next change loads again
      }
    },
    [world],
  );

  const loadAreas = useCallback(async () => {
    if (!world) return;
    const gen = generation.current;
    try {
      const areas = await invoke<string[]>('map_areas', { world });
      if (gen !== generation.current) return;
      setKnownAreas(areas);
      setProblem(null);
    } catch (e) {
      // The list of areas is the first thing asked of a map: its failure says why the map is not there.
      if (gen === generation.current && typeof e === 'string') setProblem(e);
    }
  }, [world]);

  // Reset whenever recording is switched on or off, or moves to another map.
  useEffect(() => {
    generation.current++;
    memory.current = freshMemory();
    setGraph(emptyGraph());
    setCurrentId(null);
    setCurrentExits([]);
    setCurrentArea('');
    setCurrentFields([]);
    setViewArea('');
    setKnownAreas([]);
    setProblem(null);
    if (active) void loadAreas();
    return () => {
      generation.current++;
    };
  }, [active, world, loadAreas]);

  // While an old map is imported every map command waits for it; this asks how far it is, after the
  // first command above has started it, until no import runs.
  useEffect(() => {
    if (!active || !world) return;
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const look = async () => {
      let rooms: unknown = null;
      try {
        rooms = await invoke<number | null>('map_importing', { world });
      } catch {
        rooms = null;
      }
      if (stopped) return;
      const running = typeof rooms === 'number';
      setImporting(running ? rooms as number : null);
      if (running) timer = setTimeout(() => void look(), pollMs);
    };
    void look();
    return () => {
      stopped = true;
      if (timer !== null) clearTimeout(timer);
      setImporting(null);
    };
  }, [active, world]);

  const paths = config
    ? [config.id, config.name, config.exits, config.environment, config.desc, config.area,
        ...config.fields.flatMap((f) => f.options.flatMap((o) => [o.label, o.path]))]
    : [];
  const pathKey = JSON.stringify(paths);
  // What the polls ask for: the packages the configured paths read, never the whole store.
  const packagesKey = JSON.stringify(
    config ? gmcpPackages([config.id, config.name, config.exits, config.environment, config.desc, config.area,
      ...config.fields.flatMap((f) => f.options.map((o) => o.path))]) : [],
  );
  const configRef = useRef(config);
  configRef.current = config;

  useEffect(() => {
    if (!active || !world) return;
    const gen = generation.current;
    let stopped = false;
    const live = () => !stopped && gen === generation.current;
    const packages = JSON.parse(packagesKey) as string[];
    // The last answer and its versions; `settled` once everything it asks for is done, so an answer
    // of "nothing changed" then needs no work, and a failed recording is tried again with it.
    let entries: GmcpEntry[] = [];
    let versions: string[] | null = null;
    let settled = false;

    const poll = async () => {
      const cfg = configRef.current;
      if (!cfg) return;
      let answer: GmcpEntry[] | null;
      try {
        answer = await invoke<GmcpEntry[] | null>('gmcp_state', { sid, packages, versions });
      } catch {
        return;
      }
      if (!live()) return;
      if (answer === null) {
        if (settled) return;
      } else {
        if (!Array.isArray(answer)) return;
        entries = answer;
        versions = answer.map((e) => e.version ?? '');
        settled = false;
      }
      settled = await record(cfg, entries);
    };

    // False when the room could not be recorded, so the same answer is tried again.
    const record = async (cfg: MapConfig, entries: GmcpEntry[]): Promise<boolean> => {
      const text = (path: string) => gmcpText(resolveGmcpPath(entries, path));
      const id = text(cfg.id);
      if (!id) return true;
      const mem = memory.current;

      const exits = parseExits(resolveGmcpPath(entries, cfg.exits));
      if (exits.join(',') !== mem.exitsText) {
        mem.exitsText = exits.join(',');
        setCurrentExits(exits);
      }
      const fields = cfg.fields.map((slot) => {
        for (const o of slot.options) {
          const value = text(o.path);
          if (value) return { label: o.label, value };
        }
        return { label: '', value: '' };
      });
      const fieldsText = JSON.stringify(fields);
      if (fieldsText !== mem.fieldsText) {
        mem.fieldsText = fieldsText;
        setCurrentFields(fields);
      }

      if (id === mem.lastId) return true;
      const move = lastMoveRef.current();
      let dir: string | null = null;
      if (move) {
        const count = move.seq - mem.seqAtLast;
        if (count === 1) dir = move.dir;
        else console.info(`mapper: ${count} moves since the last room, so this step is not linked`);
      }
      const room = {
        id, name: text(cfg.name), environment: text(cfg.environment), desc: text(cfg.desc), area: text(cfg.area),
        x: 0, y: 0, z: 0,
      };
      let area: string;
      try {
        area = await invoke<string>('map_record', {
          world, room, prevId: mem.lastId, prevArea: mem.lastId === null ? null : mem.lastArea, dir, exits,
        });
      } catch {
        return false;
      }
      if (!live()) return false;
      if (move) mem.seqAtLast = move.seq;
      const areaChanged = area !== mem.lastArea;
      mem.lastId = id;
      mem.lastArea = area;
      setCurrentId(id);
      setCurrentArea(area);
      if (areaChanged && !mem.browsing) {
        mem.browsing = false;
        await loadArea(area);
        if (live()) await loadAreas();
      } else if (mem.loadedArea === area) {
        await loadArea(area);
      }
      return true;
    };

    // The next poll starts a full period after the last one's answer, so a slow answer never has a
    // second poll queued behind it.
    let timer: ReturnType<typeof setTimeout> | null = null;
    const loop = async () => {
      await poll().catch(() => {});
      if (!stopped) timer = setTimeout(() => void loop(), pollMs);
    };
    void loop();
    return () => {
      if (timer !== null) clearTimeout(timer);
      stopped = true;
    };
    // pathKey stands for every configured path; the config itself is read through its ref
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [active, world, sid, pathKey, packagesKey, loadArea, loadAreas]);

  const browseArea = useCallback(
    (area: string) => {
      memory.current.browsing = area !== memory.current.lastArea;
      void loadArea(area);
    },
    [loadArea],
  );

  const relabelArea = useCallback(
    (name: string) => {
      const newArea = name.trim();
      const mem = memory.current;
      if (!world || mem.lastId === null || !newArea || newArea === mem.lastArea) return;
      const gen = generation.current;
      invoke('map_relabel', { world, area: mem.lastArea, roomId: mem.lastId, newArea })
        .then(async () => {
          if (gen !== generation.current) return;
          mem.lastArea = newArea;
          mem.browsing = false;
          setCurrentArea(newArea);
          await loadArea(newArea);
          await loadAreas();
        })
        .catch(() => {});
    },
    [world, loadArea, loadAreas],
  );

  const routeTo = useCallback(
    async (toArea: string, toId: string): Promise<MapStep[] | null> => {
      const mem = memory.current;
      if (!world || mem.lastId === null) return null;
      try {
        return await invoke<MapStep[] | null>('map_path', { world, fromArea: mem.lastArea, fromId: mem.lastId, toArea, toId });
      } catch {
        return null;
      }
    },
    [world],
  );

  const forgetStep = useCallback(
    (area: string, roomId: string, dir: string) => {
      if (world) invoke('map_forget', { world, area, roomId, dir }).catch(() => {});
    },
    [world],
  );

  return useMemo(
    () => ({
      graph, currentId, currentExits, currentArea, currentFields, viewArea, knownAreas,
      browseArea, relabelArea, routeTo, forgetStep, importing, problem,
    }),
    [graph, currentId, currentExits, currentArea, currentFields, viewArea, knownAreas, browseArea, relabelArea, routeTo, forgetStep,
      importing, problem],
  );
}
