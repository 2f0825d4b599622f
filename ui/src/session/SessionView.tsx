// One tab's session: it composes the connection and its channel, the handler of its events, the rows,
// reconnection, the prompts and editors, the command line and the mapper, and hands the dock what its
// panels need, split by how often it changes. Rows arriving draw the output views alone, never this view.
import { lazy, Suspense, useEffect, useMemo, useRef, useState } from 'react';
import { errorMessage, invoke } from '../bridge/invoke';
import type { Profile, Settings, Vital } from '../records/records';
import { targetKey, type Target } from './tabs';
import { useMapper } from '../mapper/useMapper';
import type { DockData, DockMap } from '../dock/context';
import type { OutputPager } from '../output/OutputView';
import { revealPanel } from '../dock/reveal';
import type { DockviewApi } from 'dockview-react';
import { defaultScrollback } from '../output/scrollback';
import { macroKeysFor, panesFor, pluginsFor } from './plugins';
import { usePluginSlot } from '../plugins/usePlugins';
import { currentLocale } from '../i18n/i18n';
import { useCommandLine } from './useCommandLine';
import { useCommandFocus } from './useCommandFocus';
import { useConnection, type ConnectionHandlers } from './useConnection';
import { useEditors } from './useEditors';
import { useFirstConnect } from './useFirstConnect';
import { usePrompts } from './usePrompts';
import { useReconnect } from './useReconnect';
import { useSawGmcp } from './useSawGmcp';
import { useSessionEvents } from './useSessionEvents';
import { useSessionRows } from './useSessionRows';
import { useStable } from './stable';
import { SessionEditors } from './SessionEditors';
import { SessionPrompts } from './SessionPrompts';
import { SessionToolbar, type ToolbarActions } from './SessionToolbar';

// Loaded when a session first shows it, so the first paint of the page does not wait for the dock library.
const SessionDock = lazy(() => import('../dock/SessionDock').then((m) => ({ default: m.SessionDock })));

export interface SessionViewProps {
  sid: number;
  target: Target;
  name: string;
  layoutKey: string;
  active: boolean;
  profiles: Profile[];
  settings: Settings;
  // Whether new game lines are spoken through the screen reader: the setting, or whether a reader is at work.
  speakLines: boolean;
  themeKey: string;
  onProfilesChanged: () => void;
  onEditWorld: () => void;
  // Opens the settings at the Profile's Plugins tab, where the map and vitals are set up.
  onSetUpPlugins: () => void;
  onConnectedChange: (sid: number, connected: boolean) => void;
}

const noPlugins: string[] = [];
const noVitals: Vital[] = [];

export function SessionView(props: SessionViewProps) {
  const { sid, target, name, layoutKey, active, profiles, settings, themeKey, onProfilesChanged, onConnectedChange } = props;
  const world = target.kind === 'profile' ? profiles.find((w) => w.name === target.name) : undefined;
  const hasWorld = world !== undefined;
  // The shell sets the language before it draws; the memoised parts below are told of a change by value.
  const locale = currentLocale();
  const [ownAutoReconnect, setOwnAutoReconnect] = useState(true);

  const plugins = usePluginSlot();
  const loadedPlugins = useMemo(() => pluginsFor(plugins, world), [plugins, world]);
  const panes = useMemo(() => panesFor(world, loadedPlugins), [world, loadedPlugins]);
  const macroKeys = useMemo(() => macroKeysFor(world, loadedPlugins), [world, loadedPlugins]);
  const autoReconnect = world ? world.auto_reconnect : ownAutoReconnect;
  const disabledPlugins = world?.disabled_plugins ?? noPlugins;
  const { sawGmcp, heardGmcp } = useSawGmcp(targetKey(target));

  const rows = useSessionRows(settings.scrollback_lines || defaultScrollback, active, props.speakLines);
  const { note } = rows;
  const handlers = useRef<ConnectionHandlers | null>(null);
  const connection = useConnection(sid, target, handlers);
  const { connected, connect } = connection;
  const reconnect = useReconnect({ enabled: autoReconnect, name, note, retry: () => connect(true) });
  const prompts = usePrompts();
  const editors = useEditors();
  const dockApi = useRef<DockviewApi | null>(null);
  const outputPager = useRef<OutputPager | null>(null);

  const mapper = useMapper({
    sid,
    enabled: connected && !disabledPlugins.includes('map'),
    world: world ? world.link || world.name : null,
    config: world?.map ?? null,
    lastMove: () => commandLine.lastMove(),
  });
  const mapperRef = useRef(mapper);
  mapperRef.current = mapper;

  const events = useSessionEvents({
    rows,
    panes,
    reconnect,
    ask: prompts.ask,
    markConnected: connection.markConnected,
    stopWalk: () => commandLine.stopWalk(),
    heardGmcp,
  });
  handlers.current = events.handlers;
  const { echoOff } = events;

  const commandLine = useCommandLine({
    sid,
    echoOff,
    macroKeys,
    respectNumlock: world?.respect_numlock ?? false,
    keepCommand: settings.keep_command,
    note,
    room: () => ({ currentId: mapperRef.current.currentId, currentArea: mapperRef.current.currentArea }),
    forget: (area, roomId, dir) => mapperRef.current.forgetStep(area, roomId, dir),
    pageOutput: (direction) => outputPager.current?.(direction),
  });
  const { stopWalk, cmdRef } = commandLine;
  useEffect(() => stopWalk, [stopWalk]);

  const connectNow = useStable(() => {
    reconnect.reset();
    connect(false);
  });
  const { drift, closeDrift } = useFirstConnect(target.kind === 'profile' ? target.name : null, world?.auto_login ?? false, connectNow);
  const onAccepted = useStable(() => {
    onProfilesChanged();
    connectNow();
  });

  useEffect(() => {
    onConnectedChange(sid, connected);
  }, [sid, connected, onConnectedChange]);
  useCommandFocus(cmdRef, connected, active, editors.anyOpen);

  const setAutoReconnect = useStable((on: boolean) => {
    // Switched off, a waiting reconnection ends as Stop ends it.
    if (!on) reconnect.reset();
    if (!world) return setOwnAutoReconnect(on);
    invoke('set_auto_reconnect', { name: world.name, on })
      .then(() => onProfilesChanged())
      .catch((error) => note(errorMessage(error), 'error'));
  });
  const disconnect = useStable(() => {
    reconnect.reset();
    stopWalk();
    connection.disconnect();
  });
  const reveal = useStable((id: string) => revealPanel(dockApi.current, id, layoutKey));
  const actions: ToolbarActions = useMemo(
    () => ({
      disconnect,
      openEditor: editors.open.editor,
      openPanes: editors.open.panes,
      reveal,
      stop: reconnect.reset,
      reconnect: connectNow,
      setAutoReconnect,
    }),
    [disconnect, editors.open, reveal, reconnect.reset, connectNow, setAutoReconnect],
  );

  const onPluginMessage = useStable((plugin: string, body: unknown) => {
    invoke('plugin_message', { sid, plugin, body: JSON.stringify(body) }).catch(() => {});
  });
  const vitals = world?.vitals?.vitals ?? noVitals;
  const vitalsLayout = typeof world?.vitals?.layout === 'string' ? world.vitals.layout : '';
  const mapShape = world?.map?.shape || 'square';
  const mapConfigured = Boolean(world?.map?.id);
  const palette = world?.palette ?? settings.palette;
  const boldBright = settings.bold_is_bright;
  const noAutoDock = settings.no_auto_dock;
  const onMakeTrigger = hasWorld ? editors.open.trigger : undefined;
  // The shell's callback is new with each of its draws; the dock's data must not be.
  const setUpPlugins = useStable(() => props.onSetUpPlugins());
  const onSetUpPlugins = hasWorld ? setUpPlugins : undefined;
  const { onFollowingChange, onPaneFollowingChange, onNewRows } = rows;
  const { setInput, onInputKey, startWalk } = commandLine;
  const { routeTo, relabelArea, browseArea } = mapper;
  // Each part keeps its identity until something in it changes, so its readers alone draw again.
  const dockData: DockData = useMemo(
    () => ({
      sid, locale, active, layoutKey, themeKey, panes, disabledPlugins, loadedPlugins, onPaneFollowingChange, onFollowingChange,
      onNewRows, palette, boldBright, noAutoDock, echoOff, connected, cmdRef, outputPager, onPluginMessage, onMakeTrigger, routeTo,
      onSetArea: relabelArea, onBrowseArea: browseArea, mapShape, mapConfigured, onAutowalk: startWalk, vitals, vitalsLayout,
      vitalsConfigured: vitals.length > 0, sawGmcp, onSetUpPlugins,
    }),
    [
      sid, locale, active, layoutKey, themeKey, panes, disabledPlugins, loadedPlugins, onPaneFollowingChange, onFollowingChange,
      onNewRows, palette, boldBright, noAutoDock, echoOff, connected, cmdRef, outputPager, onPluginMessage, onMakeTrigger, routeTo, relabelArea,
      browseArea, mapShape, mapConfigured, startWalk, vitals, vitalsLayout, sawGmcp, onSetUpPlugins,
    ],
  );
  const command = useMemo(() => ({ text: commandLine.text, setInput, onInputKey }), [commandLine.text, setInput, onInputKey]);
  const dockMap: DockMap = useMemo(
    () => ({
      mapGraph: mapper.graph, mapCurrentId: mapper.currentId, mapExits: mapper.currentExits, mapCurrentArea: mapper.currentArea,
      mapViewArea: mapper.viewArea, mapKnownAreas: mapper.knownAreas, mapFields: mapper.currentFields,
      mapImporting: mapper.importing, mapProblem: mapper.problem,
    }),
    [mapper.graph, mapper.currentId, mapper.currentExits, mapper.currentArea, mapper.viewArea, mapper.knownAreas, mapper.currentFields,
      mapper.importing, mapper.problem],
  );

  return (
    <div className="session-view" hidden={!active}>
      <SessionToolbar
        name={name}
        locale={locale}
        connected={connected}
        status={reconnect.status}
        hasWorld={hasWorld}
        disabledPlugins={disabledPlugins}
        loadedPlugins={loadedPlugins}
        autoReconnect={autoReconnect}
        actions={actions}
      />
      <div className="session-body">
        <Suspense fallback={null}>
          <SessionDock
            key={layoutKey}
            data={dockData}
            rows={rows.store}
            command={command}
            map={dockMap}
            pluginMessages={events.pluginMessages}
            apiRef={dockApi}
            layoutKey={layoutKey}
          />
        </Suspense>
      </div>
      <SessionEditors sid={sid} world={world} editors={editors} sawPrompt={connected && events.sawPrompt} onProfilesChanged={onProfilesChanged} />
      <SessionPrompts
        name={name}
        world={world}
        prompts={prompts}
        drift={drift}
        closeDrift={closeDrift}
        note={note}
        onAccepted={onAccepted}
        onProfilesChanged={onProfilesChanged}
        onEditWorld={props.onEditWorld}
      />
    </div>
  );
}
