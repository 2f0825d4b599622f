// One tab's session: it connects, alone listens to the session's event channels, keeps the output and
// pane rows within their caps, reconnects with back-off, asks the TLS and drift questions, and hands
// everything its panels need to the dock.
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Channel } from '../bridge/channel';
import { errorMessage, invoke } from '../bridge/invoke';
import { t } from '../i18n/i18n';
import { Toggle } from '../blocks/Toggle';
import {
  IconBolt, IconBrackets, IconCard, IconClock, IconHeartbeat, IconMap, IconPanes, IconPower, IconPulse, IconPuzzle,
  IconStop, IconTag, IconTerminal,
} from '../blocks/icons';
import type { NoteClass, OutputRow } from '../output/rows';
import type { Line } from '../records/line';
import { StyleTable } from '../records/line';
import type { Profile, Settings, Vital } from '../records/records';
import type { Target } from '../app/tabs';
import { useMapper } from '../mapper/useMapper';
import type { DockData } from '../dock/context';
import { revealPanel } from '../dock/reveal';
import type { DockviewApi } from 'dockview-react';
import { defaultScrollback, effectiveCap, reconnectAttempts, reconnectDelay, reconnectStatus } from './scrollback';
import type { PluginPane } from '../plugins/approval';
import { macroKeysFor, panesFor, pluginsFor } from './plugins';
import { usePluginSlot } from '../plugins/usePlugins';
import { useCommandLine } from './useCommandLine';
import { useFrameRows } from './useFrameRows';
import { CertDialog, DriftNotice, PlainTextPrompt, TlsNeededPrompt, type CertInfo, type Drift } from './prompts';
type EditorKind = 'triggers' | 'aliases' | 'timers' | 'macros' | 'vars';

// Loaded when a session first shows them, so the first paint of the page does not wait for the dock
// library or the editors.
const SessionDock = lazy(() => import('../dock/SessionDock').then((m) => ({ default: m.SessionDock })));
const RuleEditor = lazy(() => import('../rules/RuleEditor').then((m) => ({ default: m.RuleEditor })));
const TimerEditor = lazy(() => import('../timers/TimerEditor').then((m) => ({ default: m.TimerEditor })));
const MacroEditor = lazy(() => import('../macros/MacroEditor').then((m) => ({ default: m.MacroEditor })));
const VarsDialog = lazy(() => import('../vars/VarsDialog').then((m) => ({ default: m.VarsDialog })));
const PanesDialog = lazy(() => import('../panes/PanesDialog').then((m) => ({ default: m.PanesDialog })));

export interface SessionViewProps {
  sid: number;
  target: Target;
  name: string;
  layoutKey: string;
  active: boolean;
  profiles: Profile[];
  settings: Settings;
  themeKey: string;
  onProfilesChanged: () => void;
  onEditWorld: () => void;
  onConnectedChange: (sid: number, connected: boolean) => void;
}

type Wire =
  | { kind: 'batch'; lines: Line[]; pending: Line | null }
  | { kind: 'routed'; pane: string; lines: Line[] }
  | { kind: 'panel'; plugin: string; body: string }
  | { kind: 'plaintext'; port: number }
  | { kind: 'needstls'; port: number }
  | { kind: 'cert'; info: CertInfo }
  | { kind: 'echo'; off: boolean }
  | { kind: 'closed'; text: string }
  | { kind: 'error'; text: string };

// What the view knows of one connection's channel.
interface ChannelState {
  needsTls: number | null;
  endedByPlayer: boolean;
}

const noPlugins: string[] = [];
const noVitals: Vital[] = [];

export function SessionView(props: SessionViewProps) {
  const { sid, target, name, layoutKey, active, profiles, settings, themeKey, onProfilesChanged, onConnectedChange } = props;
  const world = target.kind === 'profile' ? profiles.find((w) => w.name === target.name) : undefined;
  const hasWorld = world !== undefined;

  const [connected, setConnected] = useState(false);
  const [echoOff, setEchoOff] = useState(false);
  const [editor, setEditor] = useState<EditorKind | null>(null);
  const [panesOpen, setPanesOpen] = useState(false);
  const [pluginMessages, setPluginMessages] = useState<ReadonlyMap<string, unknown>>(new Map());
  const [triggerSeed, setTriggerSeed] = useState<string | null>(null);
  const [cert, setCert] = useState<CertInfo | null>(null);
  const [plainPort, setPlainPort] = useState<number | null>(null);
  const [needPort, setNeedPort] = useState<number | null>(null);
  const [drift, setDrift] = useState<Drift | null>(null);
  const [sawPrompt, setSawPrompt] = useState(false);
  const [ownAutoReconnect, setOwnAutoReconnect] = useState(true);
  const [status, setStatus] = useState<string | null>(null);

  // Derived on every render; the event handler reads them through refs, never from the render it was made in.
  const plugins = usePluginSlot();
  const loadedPlugins = useMemo(() => pluginsFor(plugins, world), [plugins, world]);
  const panes = useMemo(() => panesFor(world, loadedPlugins), [world, loadedPlugins]);
  const cap = settings.scrollback_lines || defaultScrollback;
  const autoReconnect = world ? world.auto_reconnect : ownAutoReconnect;
  const palette = world?.palette ?? settings.palette;
  const macroKeys = useMemo(() => macroKeysFor(world, loadedPlugins), [world, loadedPlugins]);
  const disabledPlugins = world?.disabled_plugins ?? noPlugins;
  const mapWorld = world ? world.link || world.name : null;

  const live = useRef({ autoReconnect, panes, cap, name });
  live.current = { autoReconnect, panes, cap, name };
  const following = useRef(true);
  const paneFollowing = useRef(new Map<string, boolean>());
  const counter = useRef(0);
  const styles = useRef(new StyleTable());
  const attempts = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const channelSeq = useRef(0);
  const channelState = useRef<ChannelState>({ needsTls: null, endedByPlayer: false });
  const connectedRef = useRef(false);
  const mounted = useRef(true);
  const dockApi = useRef<DockviewApi | null>(null);

  const nextKey = () => `k${counter.current++}`;
  const lineRow = (line: Line, at?: number): OutputRow => ({
    key: nextKey(),
    kind: 'line',
    line: styles.current.share(line),
    ...(at === undefined ? {} : { at }),
  });

  const markConnected = (on: boolean) => {
    connectedRef.current = on;
    setConnected(on);
  };

  const frameRows = useFrameRows(() => effectiveCap(live.current.cap, following.current), active);
  const { append: appendRows, setPending, appendPane, paneRows } = frameRows;

  const note = useCallback(
    (text: string, cls: NoteClass) => appendRows([{ key: `k${counter.current++}`, kind: 'note', text, cls }]),
    [appendRows],
  );

  const cancelTimer = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  };
  const resetReconnect = () => {
    cancelTimer();
    attempts.current = 0;
    setStatus(null);
  };

  const mapper = useMapper({
    sid,
    enabled: connected && !disabledPlugins.includes('map'),
    world: mapWorld,
    config: world?.map ?? null,
    lastMove: () => commandLine.lastMove(),
  });
  const mapperRef = useRef(mapper);
  mapperRef.current = mapper;

  const commandLine = useCommandLine({
    sid,
    echoOff,
    macroKeys,
    respectNumlock: world?.respect_numlock ?? false,
    keepCommand: settings.keep_command,
    note,
    room: () => ({ currentId: mapperRef.current.currentId, currentArea: mapperRef.current.currentArea }),
    forget: (area, roomId, dir) => mapperRef.current.forgetStep(area, roomId, dir),
  });
  const stopWalk = commandLine.stopWalk;

  const alive = () => {
    markConnected(true);
    if (attempts.current > 0) {
      attempts.current = 0;
      setStatus(null);
    }
  };

  const connectRef = useRef<(retry: boolean) => void>(() => {});

  const scheduleReconnect = () => {
    if (!live.current.autoReconnect) return;
    attempts.current += 1;
    const n = attempts.current;
    if (n > reconnectAttempts) {
      attempts.current = 0;
      setStatus(null);
      note(t('net.gaveUp', { name: live.current.name, n: reconnectAttempts }), 'error');
      return;
    }
    const delay = reconnectDelay(n);
    setStatus(reconnectStatus(delay, n));
    cancelTimer();
    timer.current = setTimeout(() => {
      timer.current = null;
      note('Reconnecting...', 'note');
      connectRef.current(true);
    }, delay);
  };

  const paneCap = (pane: PluginPane) => {
    const own = pane.scrollback || live.current.cap;
    return paneFollowing.current.get(pane.name) === false ? effectiveCap(own, false) : own;
  };

  const handle = (event: Wire, state: ChannelState) => {
    switch (event.kind) {
      case 'batch': {
        if (event.lines.some((l) => l.prompt)) setSawPrompt(true);
        if (event.lines.length) appendRows(event.lines.map((l) => lineRow(l)));
        setPending(event.pending ? { key: 'pending', kind: 'line', line: styles.current.share(event.pending) } : null);
        alive();
        break;
      }
      case 'routed': {
        const pane = live.current.panes.find((p) => p.name === event.pane);
        if (pane) {
          const at = pane.timestamps ? Date.now() : undefined;
          const added = event.lines.map((l) => lineRow(l, at));
          appendPane(pane.name, added, paneCap(pane));
        }
        alive();
        break;
      }
      case 'panel': {
        let body: unknown;
        try {
          body = JSON.parse(event.body);
        } catch {
          return;
        }
        setPluginMessages((current) => new Map(current).set(event.plugin, body));
        break;
      }
      case 'plaintext':
        resetReconnect();
        markConnected(false);
        setPlainPort(event.port);
        break;
      case 'needstls':
        resetReconnect();
        state.needsTls = event.port;
        setNeedPort(event.port);
        break;
      case 'cert':
        resetReconnect();
        markConnected(false);
        setCert(event.info);
        break;
      case 'echo':
        setEchoOff(event.off);
        alive();
        break;
      case 'closed':
      case 'error':
        note(event.text, event.kind === 'closed' ? 'note' : 'error');
        setPending(null);
        markConnected(false);
        stopWalk();
        // What a connection the player ended still says never brings it back.
        if (event.kind === 'error' && !state.endedByPlayer) scheduleReconnect();
        break;
    }
  };
  const handleRef = useRef(handle);
  handleRef.current = handle;

  const connect = (retry: boolean) => {
    cancelTimer();
    markConnected(true);
    setStatus(null);
    setSawPrompt(false);
    // Events and the end mark of a replaced connection change nothing.
    const seq = ++channelSeq.current;
    const state: ChannelState = { needsTls: null, endedByPlayer: false };
    channelState.current = state;
    const channel = new Channel<Wire>((event) => {
      if (seq === channelSeq.current && mounted.current) handleRef.current(event, state);
    });
    channel.onend = () => {
      if (seq !== channelSeq.current || !mounted.current || !connectedRef.current) return;
      // A loop that ended without a word (a TLS-only port) must not leave the tab looking live.
      markConnected(false);
      stopWalk();
      if (state.needsTls !== null) note(t('net.tlsOnly', { port: state.needsTls }), 'error');
    };
    const call =
      target.kind === 'profile'
        ? invoke('connect_profile', { sid, name: target.name, retry, onEvent: channel })
        : invoke('connect', { sid, host: target.host, port: target.port, onEvent: channel });
    call.catch((error) => {
      if (seq !== channelSeq.current || !mounted.current) return;
      note(`Could not start the connection: ${errorMessage(error)}`, 'error');
      markConnected(false);
    });
  };
  connectRef.current = connect;

  const reconnectNow = () => {
    attempts.current = 0;
    connect(false);
  };

  // First mount: a world that signs in by itself waits for an undecided drift notice before connecting.
  const driftHold = useRef(false);
  const worldName = target.kind === 'profile' ? target.name : null;
  const autoLoginAtMount = useRef(world?.auto_login ?? false);
  const started = useRef(false);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      cancelTimer();
      stopWalk();
    };
  }, [stopWalk]);
  useEffect(() => {
    let live = true;
    const holdForDrift = !started.current && autoLoginAtMount.current;
    const firstConnect = !started.current;
    started.current = true;
    if (worldName === null) {
      if (firstConnect) connectRef.current(false);
      return;
    }
    if (firstConnect && !holdForDrift) connectRef.current(false);
    invoke<Drift | null>('catalogue_drift', { name: worldName })
      .then((answer) => {
        if (!live) return;
        if (answer) {
          driftHold.current = holdForDrift;
          setDrift(answer);
        } else if (holdForDrift) connectRef.current(false);
      })
      .catch(() => {
        if (live && holdForDrift) connectRef.current(false);
      });
    return () => {
      live = false;
    };
  }, [worldName]);

  const closeDrift = (outcome: 'keep' | 'updated' | 'dismissed') => {
    setDrift(null);
    const held = driftHold.current;
    driftHold.current = false;
    if (held && outcome !== 'dismissed') reconnectNow();
  };

  useEffect(() => {
    onConnectedChange(sid, connected);
  }, [sid, connected, onConnectedChange]);

  useEffect(() => {
    if (connected && active) commandLine.cmdRef.current?.focus();
  }, [connected, active, commandLine.cmdRef]);

  // Typing anywhere goes to the command line, unless a field, an editor or any dialog has the keys.
  const anyDialog = editor !== null || panesOpen;
  useEffect(() => {
    if (!connected || !active || anyDialog) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.ctrlKey || event.metaKey || event.altKey) return;
      const el = event.target as HTMLElement | null;
      if (el && (el.closest('input, textarea, select') || el.isContentEditable)) return;
      if (document.querySelector('.overlay')) return;
      const typed = [...event.key].length === 1 || ['Backspace', 'ArrowUp', 'ArrowDown'].includes(event.key);
      if (typed) commandLine.cmdRef.current?.focus();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [connected, active, anyDialog, commandLine.cmdRef]);

  const disconnect = () => {
    channelState.current.endedByPlayer = true;
    resetReconnect();
    stopWalk();
    invoke('disconnect', { sid }).catch(() => {});
    markConnected(false);
  };

  const setAutoReconnect = (on: boolean) => {
    // Switched off, a waiting reconnection ends as Stop ends it.
    if (!on) resetReconnect();
    if (!world) return setOwnAutoReconnect(on);
    invoke('set_auto_reconnect', { name: world.name, on })
      .then(() => onProfilesChanged())
      .catch((error) => note(errorMessage(error), 'error'));
  };

  const accepted = () => {
    onProfilesChanged();
    attempts.current = 0;
    connect(false);
  };
  const promptCommand = (close: () => void, command: string, args: Record<string, unknown>) => {
    invoke(command, args)
      .then(() => {
        close();
        accepted();
      })
      .catch((error) => {
        close();
        note(errorMessage(error), 'error');
      });
  };

  const gameRows = frameRows.gameRows;

  const onFollowingChange = useCallback((on: boolean) => {
    following.current = on;
  }, []);
  const onPaneFollowingChange = useCallback((pane: string, on: boolean) => {
    paneFollowing.current.set(pane, on);
  }, []);
  const onPluginMessage = useCallback(
    (plugin: string, body: unknown) => {
      invoke('plugin_message', { sid, plugin, body: JSON.stringify(body) }).catch(() => {});
    },
    [sid],
  );
  const onMakeTrigger = useMemo(
    () =>
      hasWorld
        ? (text: string) => {
            setTriggerSeed(text);
            setEditor('triggers');
          }
        : undefined,
    [hasWorld],
  );

  const vitals = world?.vitals?.vitals ?? noVitals;
  const vitalsLayout = typeof world?.vitals?.layout === 'string' ? world.vitals.layout : '';
  const mapShape = world?.map?.shape || 'square';
  const mapConfigured = Boolean(world?.map?.id);
  const boldBright = settings.bold_is_bright;
  const noAutoDock = settings.no_auto_dock;
  const { setInput, onInputKey, cmdRef, startWalk } = commandLine;
  const { routeTo, relabelArea, browseArea } = mapper;
  // Each part keeps its identity until something in it changes, so its readers alone draw again.
  const dockData: DockData = useMemo(
    () => ({
      sid, active, layoutKey, themeKey, panes, disabledPlugins, loadedPlugins, onPaneFollowingChange, onFollowingChange,
      palette, boldBright, noAutoDock, echoOff, connected, cmdRef, onPluginMessage, onMakeTrigger, routeTo,
      onSetArea: relabelArea, onBrowseArea: browseArea, mapShape, mapConfigured, onAutowalk: startWalk, vitals, vitalsLayout,
      vitalsConfigured: vitals.length > 0,
    }),
    [
      sid, active, layoutKey, themeKey, panes, disabledPlugins, loadedPlugins, onPaneFollowingChange, onFollowingChange,
      palette, boldBright, noAutoDock, echoOff, connected, cmdRef, onPluginMessage, onMakeTrigger, routeTo, relabelArea,
      browseArea, mapShape, mapConfigured, startWalk, vitals, vitalsLayout,
    ],
  );
  const dockRows = useMemo(() => ({ rows: gameRows, paneRows }), [gameRows, paneRows]);
  const command = useMemo(() => ({ text: commandLine.text, setInput, onInputKey }), [commandLine.text, setInput, onInputKey]);
  const dockMap = useMemo(
    () => ({
      mapGraph: mapper.graph, mapCurrentId: mapper.currentId, mapExits: mapper.currentExits, mapCurrentArea: mapper.currentArea,
      mapViewArea: mapper.viewArea, mapKnownAreas: mapper.knownAreas, mapFields: mapper.currentFields,
    }),
    [mapper.graph, mapper.currentId, mapper.currentExits, mapper.currentArea, mapper.viewArea, mapper.knownAreas, mapper.currentFields],
  );

  const reveal = (id: string) => revealPanel(dockApi.current, id, layoutKey);
  const iconButton = (key: string, label: string, icon: React.ReactNode, onClick: () => void) => (
    <button key={key} className="icon-button" title={label} aria-label={label} onClick={onClick}>
      {icon}
    </button>
  );
  const pluginIcon = (id: string) =>
    id === 'gmcp' ? <IconBrackets /> : id === 'diagnostics' ? <IconPulse /> : id === 'map' ? <IconMap /> : id === 'vitals' ? <IconHeartbeat /> : <IconPuzzle />;

  return (
    <div className="session-view" hidden={!active}>
      <div className="session-toolbar">
        <span className="session-label">{name}</span>
        {connected ? (
          <>
            {iconButton('disconnect', t('toolbar.disconnect'), <IconPower />, disconnect)}
            {hasWorld && (
              <>
                {iconButton('triggers', t('toolbar.triggers'), <IconBolt />, () => setEditor('triggers'))}
                {iconButton('aliases', t('toolbar.aliases'), <IconTerminal />, () => setEditor('aliases'))}
                {iconButton('timers', t('toolbar.timers'), <IconClock />, () => setEditor('timers'))}
                {iconButton('macros', t('toolbar.macros'), <IconCard />, () => setEditor('macros'))}
                {iconButton('vars', t('toolbar.vars'), <IconTag />, () => setEditor('vars'))}
                {iconButton('panes', t('toolbar.panes'), <IconPanes />, () => setPanesOpen(true))}
                {!disabledPlugins.includes('map') && iconButton('map', t('toolbar.map'), <IconMap />, () => reveal('map'))}
                {!disabledPlugins.includes('vitals') &&
                  iconButton('vitals', t('toolbar.vitals'), <IconHeartbeat />, () => reveal('vitals'))}
              </>
            )}
            {loadedPlugins
              .filter((p) => p.panel)
              .map((p) => iconButton(`plugin:${p.id}`, p.panel?.title || p.name, pluginIcon(p.id), () => reveal(`plugin:${p.id}`)))}
          </>
        ) : status !== null ? (
          <>
            <span className="session-status">{status}</span>
            {iconButton('stop', t('toolbar.stop'), <IconStop />, resetReconnect)}
          </>
        ) : (
          <button onClick={reconnectNow}>{t('tabs.reconnect')}</button>
        )}
        <span className="spacer" />
        <Toggle on={autoReconnect} onChange={setAutoReconnect} title={t('toolbar.autoReconnect')} />
        <span className="session-switch-label">{t('toolbar.autoReconnect')}</span>
      </div>
      <div className="session-body">
        <Suspense fallback={null}>
          <SessionDock
            key={layoutKey}
            data={dockData}
            rows={dockRows}
            command={command}
            map={dockMap}
            pluginMessages={pluginMessages}
            apiRef={dockApi}
            layoutKey={layoutKey}
          />
        </Suspense>
      </div>
      <Suspense fallback={null}>
        {world && (editor === 'triggers' || editor === 'aliases') && (
          <RuleEditor
            sid={sid}
            profileName={world.name}
            kind={editor}
            seedPattern={editor === 'triggers' ? triggerSeed : null}
            sawPrompt={connected && sawPrompt}
            onClose={() => {
              setEditor(null);
              setTriggerSeed(null);
            }}
          />
        )}
        {world && editor === 'timers' && <TimerEditor sid={sid} profileName={world.name} onClose={() => setEditor(null)} />}
        {world && editor === 'macros' && (
          <MacroEditor
            sid={sid}
            profileName={world.name}
            onClose={() => {
              setEditor(null);
              // The command line fires the chords of the world list, so it must hold the saved macros.
              onProfilesChanged();
            }}
          />
        )}
        {world && editor === 'vars' && (
          <VarsDialog sid={sid} profileName={world.name} onClose={() => setEditor(null)} onSaved={onProfilesChanged} />
        )}
        {world && panesOpen && <PanesDialog profileName={world.name} onClose={() => setPanesOpen(false)} onSaved={onProfilesChanged} />}
      </Suspense>
      {world && cert && (
        <CertDialog
          world={name}
          info={cert}
          previousPin={world.tls_pin || undefined}
          onDecline={() => setCert(null)}
          onAccept={() => promptCommand(() => setCert(null), 'set_tls_pin', { name: world.name, fingerprint: cert.fingerprint })}
        />
      )}
      {world && plainPort !== null && (
        <PlainTextPrompt
          name={name}
          port={plainPort}
          onClose={() => setPlainPort(null)}
          onChangePort={() => {
            setPlainPort(null);
            props.onEditWorld();
          }}
          onContinue={() => promptCommand(() => setPlainPort(null), 'set_tls', { name: world.name, enabled: false })}
        />
      )}
      {world && needPort !== null && (
        <TlsNeededPrompt
          name={name}
          port={needPort}
          onClose={() => setNeedPort(null)}
          onContinue={() => promptCommand(() => setNeedPort(null), 'set_tls', { name: world.name, enabled: true })}
        />
      )}
      {world && drift && (
        <DriftNotice
          name={name}
          world={world.name}
          drift={drift}
          onKeep={() => closeDrift('keep')}
          onDismiss={() => closeDrift('dismissed')}
          onUpdated={(saved) => {
            onProfilesChanged();
            closeDrift(saved ? 'updated' : 'dismissed');
          }}
        />
      )}
    </div>
  );
}
