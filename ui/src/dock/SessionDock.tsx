// The area below a session's toolbar: the game panel in the centre, every other panel on an edge stack,
// floating, or hidden, kept per layout key in local storage.
import 'dockview-react/dist/styles/dockview.css';
import { createContext, useCallback, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from 'react';
import {
  DockviewReact,
  type DockviewApi,
  type DockviewGroupPanel,
  type DockviewReadyEvent,
  type DockviewTheme,
  type IDockviewHeaderActionsProps,
  type IDockviewPanelHeaderProps,
  type IDockviewPanelProps,
} from 'dockview-react';
import { t } from '../i18n/i18n';
import { IconDockIn, IconLock, IconPopOut, IconUnlock } from '../blocks/icons';
import {
  CommandBarContext, DockContext, DockMapContext, DockRowsContext, PlacementContext, PluginMessagesContext, useDock,
  type CommandBarData, type DockData, type DockMap, type PlacementOps, type StackApi,
} from './context';
import { ErrorBoundary } from './ErrorBoundary';
import { GamePanel, PanelBody, panelTitle } from './panels';
import {
  defaultPlaces, edges, isEdge, loadOpacities, loadPlacement, moveTo, placeOf, readLayout, restore, storeLayout,
  storeOpacities, storePlacement, withOpacity, type Edge, type Place, type Placement,
} from './placement';
import { registerReveal } from './reveal';
import { markShown } from './shown';
import { EdgeStack } from './stacks';
import { dockMessages } from './messages';
import { edgeLeastPx, edgeStartPx, fitEdges, gameLeastPx, isAcross } from './edgeSizes';
import type { FrameRows } from '../output/useFrameRows';

export const narrowBelowPx = 700;
// The manager puts its theme's class on its outermost element, which also holds the edge groups; a theme
// of its own there would paint every stack and header in the library's colours instead of the page's.
const dockTheme: DockviewTheme = { name: 'brask', className: 'session-dock', colorScheme: 'dark' };
const floatRestored = { width: 380, height: 320 };
const floatMade = { width: 460, height: 400 };

export interface SessionDockProps {
  data: DockData;
  rows: FrameRows;
  command: CommandBarData;
  map: DockMap;
  pluginMessages: ReadonlyMap<string, unknown>;
  apiRef: RefObject<DockviewApi | null>;
  layoutKey: string;
}

// What the group header actions need beyond the session's data.
interface DockInternals {
  opacityOf: (id: string) => number;
  setOpacity: (group: DockviewGroupPanel, pct: number) => void;
  restoreAll: (ids: string[]) => void;
}
const InternalsContext = createContext<DockInternals | null>(null);

const isFixed = (id: string) => id === 'game' || id.startsWith('stack:');

function groupWindow(group: DockviewGroupPanel): HTMLElement {
  return group.api.location.type === 'floating'
    ? ((group.element.closest('.dv-resize-container') as HTMLElement | null) ?? group.element)
    : group.element;
}

function applyOpacity(group: DockviewGroupPanel, pct: number | undefined) {
  groupWindow(group).style.opacity = pct === undefined || pct >= 100 ? '' : String(pct / 100);
}

function markLocked(group: DockviewGroupPanel) {
  groupWindow(group).classList.toggle('brask-locked', Boolean(group.locked));
}

export function SessionDock({ data, rows, command, map, pluginMessages, apiRef, layoutKey }: SessionDockProps) {
  const [generation, setGeneration] = useState(0);
  useEffect(() => markShown(layoutKey), [layoutKey]);
  // The same element on every render: a change of one context draws only that context's readers.
  const layout = useMemo(
    () => (
      <ErrorBoundary
        onCrash={() => {
          apiRef.current = null;
        }}
        onReset={() => {
          storePlacement(layoutKey, { p: {}, o: {} });
          setGeneration((n) => n + 1);
        }}
      >
        <DockLayout key={generation} apiRef={apiRef} layoutKey={layoutKey} />
      </ErrorBoundary>
    ),
    [apiRef, layoutKey, generation],
  );
  return (
    <DockContext.Provider value={data}>
      <CommandBarContext.Provider value={command}>
        <DockMapContext.Provider value={map}>
          <PluginMessagesContext.Provider value={pluginMessages}>
            <DockRowsContext.Provider value={rows}>{layout}</DockRowsContext.Provider>
          </PluginMessagesContext.Provider>
        </DockMapContext.Provider>
      </CommandBarContext.Provider>
    </DockContext.Provider>
  );
}

// The game's group holds the game alone and never unlocks: its one-tab strip is no stop on the Tab road and
// nothing for a screen reader to pass between the log and the toolbar.
function GameTab(props: IDockviewPanelHeaderProps) {
  const mark = useRef<HTMLSpanElement>(null);
  useLayoutEffect(() => {
    const strip = mark.current?.closest('.dv-tabs-and-actions-container');
    if (!(strip instanceof HTMLElement)) return;
    strip.inert = true;
    return () => {
      strip.inert = false;
    };
  }, []);
  return (
    <>
      <span ref={mark} hidden />
      <PlainTab {...props} />
    </>
  );
}

// Tabs drag only while their group is unlocked; the game's group never unlocks. The title is worked out
// here, not kept from when the panel was added, so a change of language reaches it.
function PlainTab({ api }: IDockviewPanelHeaderProps) {
  const dock = useDock();
  return (
    <div
      className="dock-tab"
      data-panel-id={api.id}
      onDragStartCapture={(event) => {
        if (api.group.locked || api.id === 'game') {
          event.preventDefault();
          event.stopPropagation();
        }
      }}
      onPointerDownCapture={(event) => {
        if (api.group.locked || api.id === 'game') event.stopPropagation();
      }}
    >
      <span className="dock-tab-title">{panelTitle(api.id, dock.loadedPlugins)}</span>
      {!isFixed(api.id) && (
        <button className="dock-action" title={t('dock.closePanel')} aria-label={t('dock.closePanel')} onClick={() => api.close()}>
          ✕
        </button>
      )}
    </div>
  );
}

function DockablePanel(props: IDockviewPanelProps) {
  return <PanelBody id={props.api.id} />;
}

const components = { game: GamePanel, stack: EdgeStack, dockable: DockablePanel };
const tabComponents = { game: GameTab };

function GroupActions({ group, panels, activePanel, containerApi }: IDockviewHeaderActionsProps) {
  const dock = useDock();
  const internals = useContext(InternalsContext)!;
  const [, redraw] = useState(0);
  if (panels.some((p) => p.id === 'game')) return null;
  // A left or right stack's header runs down the edge: a slider or a button there would not fit, and
  // focusing one scrolled the whole edge sideways. A stack is neither floated nor faded as a whole.
  const location = group.api.location;
  if (location.type === 'edge' && (location.position === 'left' || location.position === 'right')) return null;
  const movable = panels.filter((p) => !isFixed(p.id));
  const active = activePanel?.id ?? '';
  const pct = internals.opacityOf(active);
  const floating = group.api.location.type === 'floating';
  const locked = Boolean(group.locked);
  const action = (key: string, label: string, icon: React.ReactNode, onClick: () => void) => (
    <button key={key} className="dock-action" title={label} aria-label={label} onClick={onClick}>
      {icon}
    </button>
  );
  const gameGroup = containerApi.getPanel('game')?.group;
  return (
    <div className="group-actions">
      {movable.length > 0 &&
        action('return', t('dock.returnToStack'), <IconDockIn />, () => {
          internals.restoreAll(movable.map((p) => p.id));
          // The button goes with the group it put back.
          dock.cmdRef.current?.focus();
        })}
      <input
        className="opacity-slider"
        type="range"
        min={30}
        max={100}
        value={pct}
        title={t('dock.opacity', { pct })}
        aria-label={t('dock.opacity', { pct })}
        onChange={(event) => {
          internals.setOpacity(group, Number(event.target.value));
          redraw((n) => n + 1);
        }}
      />
      {!locked && (!floating || panels.length > 1) && movable.length > 0 &&
        action(
          'float',
          panels.length > 1 ? t('dock.floatTab') : t('dock.float'),
          <IconPopOut />,
          () => containerApi.addFloatingGroup(panels.length > 1 && activePanel ? activePanel : group, floatMade),
        )}
      {!locked && floating && dock.noAutoDock &&
        action('dock', t('dock.dock'), <IconDockIn />, () =>
          gameGroup ? group.api.moveTo({ group: gameGroup, position: 'right' }) : group.api.moveTo({ position: 'right' }),
        )}
      {action('lock', locked ? t('dock.unlock') : t('dock.lock'), locked ? <IconUnlock /> : <IconLock />, () => {
        group.locked = !locked;
        markLocked(group);
        redraw((n) => n + 1);
      })}
    </div>
  );
}

// The shell holds the edge groups and the centre: its size is the room they share.
function shellOf(dock: DockviewApi): HTMLElement | null {
  return dock.getPanel('game')?.group.element.closest<HTMLElement>('.dv-shell') ?? null;
}

function edgeSize(dock: DockviewApi, edge: Edge): number | undefined {
  const group = dock.getEdgeGroup(edge);
  if (!group || !dock.isEdgeGroupVisible(edge)) return undefined;
  return isAcross(edge) ? group.width : group.height;
}

function shownSizes(dock: DockviewApi): Map<Edge, number> {
  const sizes = new Map<Edge, number>();
  for (const edge of edges) {
    const size = edgeSize(dock, edge);
    if (size !== undefined) sizes.set(edge, size);
  }
  return sizes;
}

function DockLayout({ apiRef, layoutKey }: { apiRef: RefObject<DockviewApi | null>; layoutKey: string }) {
  const data = useDock();
  const [api, setApi] = useState<DockviewApi | null>(null);
  const [placement, setPlacement] = useState<Placement>(() => loadPlacement(layoutKey));
  const placementRef = useRef(placement);
  placementRef.current = placement;
  const defaults = useMemo(() => defaultPlaces(data.sawGmcp), [data.sawGmcp]);
  const defaultsRef = useRef(defaults);
  defaultsRef.current = defaults;
  const opacities = useRef<Record<string, number>>(loadOpacities(layoutKey));
  const [narrow, setNarrow] = useState(() => window.innerWidth < narrowBelowPx);
  const [shownEdge, setShownEdge] = useState<Edge | null>(null);
  const stackApis = useRef(new Map<Edge, StackApi>());
  const pendingReveal = useRef<{ id: string; edge: Edge } | null>(null);
  // Edge sizes: what each edge asks for while the window has room, what it was last given (a size that
  // differs is the player's drag), the room it was given in, whether the stored layout's sizes still wait
  // to be looked at, and the sizes seen before a change the shell had not yet been laid out for.
  const wantedSizes = useRef<Partial<Record<Edge, number>>>({});
  const givenSizes = useRef<Partial<Record<Edge, number>>>({});
  const givenRoom = useRef({ width: 0, height: 0 });
  const restoringSizes = useRef(true);
  const pendingFit = useRef<Map<Edge, number> | null>(null);
  const fitting = useRef(false);

  const fitEdgeGroups = useCallback((dock: DockviewApi, before: Map<Edge, number>) => {
    const shell = shellOf(dock);
    if (!shell || shell.clientWidth === 0 || shell.clientHeight === 0) {
      pendingFit.current = before;
      return;
    }
    pendingFit.current = null;
    fitting.current = true;
    try {
      for (const across of [true, false]) {
        const shown = edges.filter((edge) => isAcross(edge) === across && edgeSize(dock, edge) !== undefined);
        if (!shown.length) continue;
        const { sizes, wanted } = fitEdges({
          total: across ? shell.clientWidth : shell.clientHeight,
          shown: Object.fromEntries(shown.map((edge) => [edge, before.get(edge)])),
          wanted: wantedSizes.current,
          restoring: restoringSizes.current,
          start: across ? edgeStartPx.across : edgeStartPx.along,
          gameLeast: across ? gameLeastPx.across : gameLeastPx.along,
        });
        const now = new Map(shown.map((edge) => [edge, edgeSize(dock, edge)!]));
        // Those that shrink first, so one that grows takes its room from the game and not from them.
        shown.sort((a, b) => sizes[a]! - now.get(a)! - (sizes[b]! - now.get(b)!));
        for (const edge of shown) {
          const size = sizes[edge]!;
          if (Math.abs(size - now.get(edge)!) >= 1) dock.getEdgeGroup(edge)!.setSize(across ? { width: size } : { height: size });
          wantedSizes.current[edge] = wanted[edge];
          givenSizes.current[edge] = edgeSize(dock, edge);
        }
      }
      givenRoom.current = { width: shell.clientWidth, height: shell.clientHeight };
      restoringSizes.current = false;
    } finally {
      fitting.current = false;
    }
  }, []);

  // A size that differs from the one given, in the room it was given in, is the player's own.
  const noteDraggedSizes = useCallback((dock: DockviewApi) => {
    const shell = shellOf(dock);
    if (fitting.current || !shell) return;
    if (shell.clientWidth !== givenRoom.current.width || shell.clientHeight !== givenRoom.current.height) return;
    for (const [edge, size] of shownSizes(dock)) {
      const given = givenSizes.current[edge];
      if (given !== undefined && Math.abs(size - given) >= 1) {
        wantedSizes.current[edge] = size;
        givenSizes.current[edge] = size;
      }
    }
  }, []);

  useEffect(() => {
    const onResize = () => setNarrow(window.innerWidth < narrowBelowPx);
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);

  const changePlacement = useCallback(
    (change: (current: Placement) => Placement) => {
      const next = change(placementRef.current);
      placementRef.current = next;
      storePlacement(layoutKey, next);
      setPlacement(next);
    },
    [layoutKey],
  );

  const dockable = useMemo(() => {
    const ids: string[] = [];
    for (const id of ['map', 'vitals']) if (!data.disabledPlugins.includes(id)) ids.push(id);
    for (const plugin of data.loadedPlugins) if (plugin.panel) ids.push(`plugin:${plugin.id}`);
    for (const pane of data.panes) ids.push(`pane:${pane.name}`);
    return ids;
  }, [data.disabledPlugins, data.loadedPlugins, data.panes]);
  const dockableKey = dockable.join('\n');
  const dockableRef = useRef(dockable);
  dockableRef.current = dockable;
  const pluginsRef = useRef(data.loadedPlugins);
  pluginsRef.current = data.loadedPlugins;

  const applyAllOpacities = useCallback((dock: DockviewApi) => {
    for (const group of dock.groups) {
      const active = group.activePanel?.id;
      applyOpacity(group, active ? opacities.current[active] : undefined);
      markLocked(group);
    }
  }, []);

  // The manager keeps the titles it was given (for its own labels): give it the new language's.
  useEffect(() => {
    if (!api) return;
    for (const panel of api.panels) {
      const title = panelTitle(panel.id, data.loadedPlugins);
      if (panel.title !== title) panel.api.setTitle(title);
    }
  }, [api, data.locale, data.loadedPlugins]);

  const ensureGame = useCallback((dock: DockviewApi) => {
    let game = dock.getPanel('game');
    if (!game) game = dock.addPanel({ id: 'game', component: 'game', tabComponent: 'game', title: t('dock.game') });
    if (!game.group.locked) game.group.locked = true;
  }, []);

  const onReady = (event: DockviewReadyEvent) => {
    const dock = event.api;
    apiRef.current = dock;
    const stored = readLayout(layoutKey);
    if (stored) {
      try {
        dock.fromJSON(stored as Parameters<DockviewApi['fromJSON']>[0]);
      } catch {
        dock.clear();
      }
      // A floating panel that its placement no longer floats (closed after the window was lost,
      // say) goes before it draws.
      for (const panel of [...dock.panels])
        if (!isFixed(panel.id) && placeOf(placementRef.current, panel.id, defaultsRef.current) !== 'float') panel.api.close();
    }
    ensureGame(dock);
    setApi(dock);
  };

  // Listeners live as long as the manager; a floating window the user closed hides its panel.
  useEffect(() => {
    if (!api) return;
    const removed = api.onDidRemovePanel((panel) => {
      if (isFixed(panel.id)) return;
      if (placeOf(placementRef.current, panel.id, defaultsRef.current) === 'float')
        changePlacement((p) => moveTo(p, panel.id, 'hidden', defaultsRef.current));
    });
    const changed = api.onDidLayoutChange(() => {
      if (pendingFit.current) fitEdgeGroups(api, pendingFit.current);
      else noteDraggedSizes(api);
      ensureGame(api);
      applyAllOpacities(api);
      storeLayout(layoutKey, api.toJSON());
    });
    return () => {
      removed.dispose();
      changed.dispose();
    };
  }, [api, layoutKey, changePlacement, ensureGame, applyAllOpacities, fitEdgeGroups, noteDraggedSizes]);

  // When the window changes size the manager gives and takes room from the game first and then squeezes
  // the edges one by one: once it has laid out (it does so in the frame after its own observer), the edges
  // are fitted again, so they shrink together and grow back to what they ask for.
  useEffect(() => {
    const shell = api && shellOf(api);
    if (!api || !shell) return;
    let frame = 0;
    const observer = new ResizeObserver(() => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => {
        if (shell.clientWidth !== givenRoom.current.width || shell.clientHeight !== givenRoom.current.height)
          fitEdgeGroups(api, shownSizes(api));
      });
    });
    observer.observe(shell);
    return () => {
      observer.disconnect();
      cancelAnimationFrame(frame);
    };
  }, [api, fitEdgeGroups]);

  // Only floating panels live in the manager besides the game and the stacks.
  useEffect(() => {
    if (!api) return;
    try {
      noteDraggedSizes(api);
      const before = shownSizes(api);
      const ids = new Set(dockable);
      for (const panel of [...api.panels]) {
        if (isFixed(panel.id)) continue;
        if (!(ids.has(panel.id) && placeOf(placement, panel.id, defaults) === 'float')) panel.api.close();
      }
      for (const id of dockable) {
        if (placeOf(placement, id, defaults) === 'float' && !api.getPanel(id)) {
          api.addPanel({
            id,
            component: 'dockable',
            title: panelTitle(id, pluginsRef.current),
            floating: floatRestored,
          });
        }
      }
      for (const edge of edges) {
        const used = dockable.some((id) => placeOf(placement, id, defaults) === edge);
        if (!used) {
          if (api.getEdgeGroup(edge)) api.setEdgeGroupVisible(edge, false);
          continue;
        }
        const across = edge === 'left' || edge === 'right';
        if (!api.getEdgeGroup(edge)) {
          api.addEdgeGroup(edge, { id: `edge:${edge}`, initialSize: across ? edgeStartPx.across : edgeStartPx.along, minimumSize: edgeLeastPx });
        }
        const stackId = `stack:${edge}`;
        if (!api.getPanel(stackId)) {
          api.addPanel({
            id: stackId,
            component: 'stack',
            title: t('dock.panels'),
            position: { referenceGroup: `edge:${edge}`, direction: 'within' },
          });
        }
        api.setEdgeGroupVisible(edge, !narrow || shownEdge === edge);
      }
      fitEdgeGroups(api, before);
      applyAllOpacities(api);
      const reveal = pendingReveal.current;
      pendingReveal.current = null;
      if (reveal && api.getEdgeGroup(reveal.edge) && api.isEdgeGroupVisible(reveal.edge)) {
        api.getPanel(`stack:${reveal.edge}`)?.api.setActive();
        stackApis.current.get(reveal.edge)?.expand(reveal.id);
      }
    } catch (error) {
      console.error('layout reconcile failed', error);
    }
    // dockableKey stands for the list's contents.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [api, dockableKey, placement, defaults, narrow, shownEdge, applyAllOpacities, fitEdgeGroups, noteDraggedSizes]);

  useEffect(
    () =>
      registerReveal(layoutKey, {
        reveal: (id) => {
          const dock = apiRef.current;
          if (!dock) return;
          const floating = dock.getPanel(id);
          if (floating) return floating.api.setActive();
          let place: Place = placeOf(placementRef.current, id, defaultsRef.current);
          if (place === 'hidden') {
            changePlacement((p) => restore(p, id, defaultsRef.current));
            place = placeOf(placementRef.current, id, defaultsRef.current);
          }
          const edge: Edge = isEdge(place) ? place : 'right';
          pendingReveal.current = { id, edge };
          setShownEdge((current) => (current === edge ? null : edge));
          // A reveal that changes no state still activates its section.
          if (dock.getEdgeGroup(edge) && dock.isEdgeGroupVisible(edge) && !narrow) {
            dock.getPanel(`stack:${edge}`)?.api.setActive();
            stackApis.current.get(edge)?.expand(id);
          }
        },
      }),
    [layoutKey, apiRef, changePlacement, narrow],
  );

  const ops: PlacementOps = useMemo(
    () => ({
      place: placement.p,
      idsFor: (edge) => dockableRef.current.filter((id) => placeOf(placement, id, defaults) === edge),
      popOut: (id) => changePlacement((p) => moveTo(p, id, 'float', defaults)),
      restore: (id) => changePlacement((p) => restore(p, id, defaults)),
      hide: (id) => changePlacement((p) => moveTo(p, id, 'hidden', defaults)),
      moveTo: (id, edge) => changePlacement((p) => moveTo(p, id, edge, defaults)),
      setStackApi: (edge, stack) => {
        if (stack) stackApis.current.set(edge, stack);
        else stackApis.current.delete(edge);
      },
    }),
    // dockableKey: the stacks must redraw when the dockable panels change.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [placement, defaults, changePlacement, dockableKey],
  );

  // The manager's live announcements ("Vitals closed") in the page's language.
  const messages = useMemo(() => dockMessages(), [data.locale]);

  const internals: DockInternals = useMemo(
    () => ({
      opacityOf: (id) => opacities.current[id] ?? 100,
      setOpacity: (group, pct) => {
        const active = group.activePanel?.id;
        applyOpacity(group, pct);
        if (!active) return;
        opacities.current = withOpacity(opacities.current, active, pct);
        storeOpacities(layoutKey, opacities.current);
      },
      restoreAll: (ids) => changePlacement((p) => ids.reduce((acc, id) => restore(acc, id, defaultsRef.current), p)),
    }),
    [layoutKey, changePlacement],
  );

  return (
    <PlacementContext.Provider value={ops}>
      <InternalsContext.Provider value={internals}>
        <DockviewReact
          theme={dockTheme}
          messages={messages}
          components={components}
          tabComponents={tabComponents}
          defaultTabComponent={PlainTab}
          rightHeaderActionsComponent={GroupActions}
          floatingGroupDragHandle={data.noAutoDock ? 'tabbar' : 'titlebar'}
          onReady={onReady}
        />
      </InternalsContext.Provider>
    </PlacementContext.Provider>
  );
}

