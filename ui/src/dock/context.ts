// What the session view hands its dock, read by every panel through useDock.
import { createContext, useContext, type KeyboardEvent, type RefObject } from 'react';
import type { Palette, Vital } from '../records/records';
import type { RowList } from '../output/rows';
import type { MapGraph, MapReadout, MapStep } from '../mapper/useMapper';
import type { PluginInfo, PluginPane } from '../plugins/approval';
import type { Edge, Place } from './placement';

export interface DockData {
  sid: number;
  active: boolean;
  layoutKey: string;
  themeKey: string;
  rows: RowList;
  panes: PluginPane[];
  paneRows: ReadonlyMap<string, RowList>;
  disabledPlugins: string[];
  loadedPlugins: PluginInfo[];
  onPaneFollowingChange: (pane: string, following: boolean) => void;
  onFollowingChange: (following: boolean) => void;
  palette: Palette;
  boldBright: boolean;
  noAutoDock: boolean;
  echoOff: boolean;
  connected: boolean;
  input: string;
  setInput: (text: string) => void;
  onInputKey: (event: KeyboardEvent<HTMLInputElement>) => void;
  cmdRef: RefObject<HTMLInputElement | null>;
  pluginMessages: ReadonlyMap<string, unknown>;
  onPluginMessage: (plugin: string, body: unknown) => void;
  onMakeTrigger?: (text: string) => void;
  mapGraph: MapGraph;
  mapCurrentId: string | null;
  mapExits: string[];
  mapCurrentArea: string;
  mapViewArea: string;
  mapKnownAreas: string[];
  mapFields: MapReadout[];
  routeTo: (toArea: string, toId: string) => Promise<MapStep[] | null>;
  onSetArea: (area: string) => void;
  onBrowseArea: (area: string) => void;
  mapShape: string;
  mapConfigured: boolean;
  onAutowalk: (steps: MapStep[]) => void;
  vitals: Vital[];
  vitalsLayout: string;
  vitalsConfigured: boolean;
}

export const DockContext = createContext<DockData | null>(null);

export function useDock(): DockData {
  const data = useContext(DockContext);
  if (!data) throw new Error('useDock used outside a DockContext provider');
  return data;
}

export interface StackApi {
  expand: (id: string) => void;
}

export interface PlacementOps {
  place: Readonly<Record<string, Place>>;
  idsFor: (edge: Edge) => string[];
  popOut: (id: string) => void;
  restore: (id: string) => void;
  hide: (id: string) => void;
  moveTo: (id: string, edge: Edge) => void;
  setStackApi: (edge: Edge, api: StackApi | null) => void;
}

export const PlacementContext = createContext<PlacementOps | null>(null);

export function usePlacement(): PlacementOps {
  const ops = useContext(PlacementContext);
  if (!ops) throw new Error('usePlacement used outside a PlacementContext provider');
  return ops;
}
