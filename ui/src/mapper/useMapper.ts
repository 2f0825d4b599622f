// The session's map as the session view and the dock see it. The map view brings the polling, recording
// and area loading behind this interface; until then the map is known to be empty, with no current room.
import { useCallback, useMemo } from 'react';
import { invoke } from '../bridge/invoke';
import { emptyMapGraph } from '../blocks/defaults';
import type { MapConfig } from '../records/records';

export type MapGraph = ReturnType<typeof emptyMapGraph>;

export interface MapStep {
  dir: string;
  area: string;
  id: string;
}

export interface LastMove {
  dir: string;
  seq: number;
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
  currentFields: string[];
  viewArea: string;
  knownAreas: string[];
  browseArea: (area: string) => void;
  relabelArea: (area: string) => void;
  routeTo: (roomId: string) => Promise<MapStep[] | null>;
  forgetStep: (area: string, roomId: string, dir: string) => void;
}

export function useMapper({ world }: MapperArgs): Mapper {
  const forgetStep = useCallback(
    (area: string, roomId: string, dir: string) => {
      if (world) invoke('map_forget', { world, area, roomId, dir }).catch(() => {});
    },
    [world],
  );
  return useMemo(
    () => ({
      graph: emptyMapGraph(),
      currentId: null,
      currentExits: [],
      currentArea: '',
      currentFields: [],
      viewArea: '',
      knownAreas: [],
      browseArea: () => {},
      relabelArea: () => {},
      routeTo: async () => null,
      forgetStep,
    }),
    [forgetStep],
  );
}
