// What the session view hands its dock, split by how often it changes: settings and callbacks that hold
// still (useDock), the store of streaming rows (useDockRows, itself never changing: its readers subscribe
// to the rows they show), the command line (useCommandBar), the map's place (useDockMap) and the plugin
// panels' messages (usePluginMessages). A panel reads only what it draws, so a batch or a keystroke draws
// only the panels it changes.
import { createContext, useContext, type KeyboardEvent, type RefObject } from 'react';
import type { CommandText } from './commandText';
import type { OutputPager } from '../output/OutputView';
import type { OutputRow } from '../output/rows';
import type { Palette, Vital } from '../records/records';
import type { FrameRows } from '../output/useFrameRows';
import type { MapGraph, MapReadout, MapStep } from '../mapper/useMapper';
import type { PluginInfo, PluginPane } from '../plugins/approval';
import type { Edge, Place } from './placement';

export interface DockData {
  sid: number;
  // The page's language: a change draws every panel, tab and title again in the new one.
  locale: string;
  active: boolean;
  layoutKey: string;
  themeKey: string;
  panes: PluginPane[];
  disabledPlugins: string[];
  loadedPlugins: PluginInfo[];
  onPaneFollowingChange: (pane: string, following: boolean) => void;
  onFollowingChange: (following: boolean) => void;
  // The game output's new rows, while they are spoken through the screen reader.
  onNewRows?: (rows: OutputRow[]) => void;
  palette: Palette;
  boldBright: boolean;
  noAutoDock: boolean;
  echoOff: boolean;
  connected: boolean;
  cmdRef: RefObject<HTMLInputElement | null>;
  outputPager: RefObject<OutputPager | null>;
  onPluginMessage: (plugin: string, body: unknown) => void;
  onMakeTrigger?: (text: string) => void;
  routeTo: (toArea: string, toId: string) => Promise<MapStep[] | null>;
  onSetArea: (area: string) => void;
  onBrowseArea: (area: string) => void;
  mapShape: string;
  mapConfigured: boolean;
  onAutowalk: (steps: MapStep[]) => void;
  vitals: Vital[];
  vitalsLayout: string;
  vitalsConfigured: boolean;
  // Whether the world has ever sent GMCP: until then the map and vitals wait to be opened.
  sawGmcp: boolean;
  // Opens the settings at the world's plugins; absent where they cannot be opened (no stored world).
  onSetUpPlugins?: () => void;
}

export interface CommandBarData {
  text: CommandText;
  setInput: (text: string) => void;
  onInputKey: (event: KeyboardEvent<HTMLInputElement>) => void;
}

export interface DockMap {
  mapGraph: MapGraph;
  mapCurrentId: string | null;
  mapExits: string[];
  mapCurrentArea: string;
  mapViewArea: string;
  mapKnownAreas: string[];
  mapFields: MapReadout[];
  mapImporting: number | null;
  mapProblem: string | null;
}

export const DockContext = createContext<DockData | null>(null);
export const DockRowsContext = createContext<FrameRows | null>(null);
export const CommandBarContext = createContext<CommandBarData | null>(null);
export const DockMapContext = createContext<DockMap | null>(null);
export const PluginMessagesContext = createContext<ReadonlyMap<string, unknown>>(new Map());

function required<T>(value: T | null, name: string): T {
  if (!value) throw new Error(`${name} used outside its provider`);
  return value;
}

export function useDock(): DockData {
  return required(useContext(DockContext), 'useDock');
}

export function useDockRows(): FrameRows {
  return required(useContext(DockRowsContext), 'useDockRows');
}

export function useCommandBar(): CommandBarData {
  return required(useContext(CommandBarContext), 'useCommandBar');
}

export function useDockMap(): DockMap {
  return required(useContext(DockMapContext), 'useDockMap');
}

export function usePluginMessages(): ReadonlyMap<string, unknown> {
  return useContext(PluginMessagesContext);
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
