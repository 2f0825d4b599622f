// The bodies of the dock's panels, one table keyed by panel kind.
import { lazy, memo, Suspense, useCallback, useEffect, useLayoutEffect, useRef, type ReactNode } from 'react';
import { t } from '../i18n/i18n';
import { OutputView } from '../output/OutputView';
import type { PluginInfo } from '../plugins/approval';
import { useCommandBar, useDock, useDockMap, useDockRows } from './context';
import { useCommandText } from './commandText';
import { useGameRows, usePaneRows } from '../output/useFrameRows';
import type { Edge } from './placement';
import { VitalsPanel } from '../vitals/VitalsPanel';
import { PluginPanelHost } from './PluginPanelHost';

// Loaded once a map panel is first shown; a collapsed or closed map costs nothing.
const MapPanel = lazy(() => import('../mapper/MapPanel').then((m) => ({ default: m.MapPanel })));

export function GamePanel() {
  const dock = useDock();
  // The dock loads after the first render, maybe after the session went live: take the focus then,
  // unless the user is typing somewhere else by now (renaming the tab, say).
  useEffect(() => {
    if (!dock.connected || !dock.active) return;
    const held = document.activeElement;
    if (held instanceof HTMLElement && held !== document.body && held.matches('input, textarea, select, [contenteditable]'))
      return;
    dock.cmdRef.current?.focus();
    // Only at mount: later focus moves belong to the session view.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return (
    <div className="game-panel">
      <div className="game-output">
        <GameOutput />
      </div>
      <div className="command-bar">
        <CommandLine />
      </div>
    </div>
  );
}

// The rows change with every frame of a flood; nothing else in the game panel does.
function GameOutput() {
  const dock = useDock();
  const rows = useGameRows(useDockRows());
  return (
    <OutputView
      rows={rows}
      palette={dock.palette}
      boldBright={dock.boldBright}
      onFollowingChange={dock.onFollowingChange}
      onNewRows={dock.onNewRows}
      onMakeTrigger={dock.onMakeTrigger}
      hotkey={dock.active}
      label={t('dock.game')}
      pager={dock.outputPager}
    />
  );
}

// The only part of the page a keystroke draws.
function CommandLine() {
  const dock = useDock();
  const { text, setInput, onInputKey } = useCommandBar();
  const value = useCommandText(text);
  // A password field is a new field, not the same one with another type: only a field that takes the focus
  // is announced, so the reader says "password" when the game hides typing, and again when it stops.
  const echoOff = useRef(dock.echoOff);
  useLayoutEffect(() => {
    if (echoOff.current === dock.echoOff) return;
    echoOff.current = dock.echoOff;
    const held = document.activeElement;
    if (!held || held === document.body || !held.isConnected) dock.cmdRef.current?.focus();
  }, [dock.echoOff, dock.cmdRef]);
  return (
    <input
      key={dock.echoOff ? 'password' : 'text'}
      ref={dock.cmdRef}
      className="command-line"
      type={dock.echoOff ? 'password' : 'text'}
      placeholder={dock.echoOff ? t('dock.password') : t('dock.typeCommand')}
      aria-label={dock.echoOff ? t('dock.password') : t('dock.typeCommand')}
      autoComplete="off"
      spellCheck={false}
      disabled={!dock.connected}
      value={value}
      onChange={(event) => setInput(event.target.value)}
      onKeyDown={onInputKey}
    />
  );
}

function PanePanel({ name }: { name: string }) {
  const dock = useDock();
  const rows = usePaneRows(useDockRows(), name);
  const pane = dock.panes.find((p) => p.name === name);
  const { onPaneFollowingChange } = dock;
  const onFollowingChange = useCallback((following: boolean) => onPaneFollowingChange(name, following), [onPaneFollowingChange, name]);
  return (
    <OutputView
      rows={rows}
      palette={dock.palette}
      boldBright={dock.boldBright}
      timestamps={Boolean(pane?.timestamps)}
      label={name}
      onFollowingChange={onFollowingChange}
    />
  );
}

const MapView = memo(function MapView() {
  const dock = useDock();
  const map = useDockMap();
  return (
    <Suspense fallback={null}>
      <MapPanel
        connected={dock.connected}
        graph={map.mapGraph}
        currentId={map.mapCurrentId}
        exits={map.mapExits}
        currentArea={map.mapCurrentArea}
        viewArea={map.mapViewArea}
        knownAreas={map.mapKnownAreas}
        fields={map.mapFields}
        importing={map.mapImporting}
        problem={map.mapProblem}
        shape={dock.mapShape || 'square'}
        configured={dock.mapConfigured}
        onSetUp={dock.onSetUpPlugins}
        onAutowalk={dock.onAutowalk}
        routeTo={dock.routeTo}
        onSetArea={dock.onSetArea}
        onBrowseArea={dock.onBrowseArea}
        locale={dock.locale}
      />
    </Suspense>
  );
});

function VitalsView({ edge }: { edge?: Edge }) {
  const dock = useDock();
  const layout = dock.vitalsLayout;
  const horizontal = layout === 'horizontal' || (layout !== 'vertical' && (edge === 'top' || edge === 'bottom'));
  return (
    <VitalsPanel
      sid={dock.sid}
      connected={dock.connected}
      shown={dock.active}
      configured={dock.vitalsConfigured}
      vitals={dock.vitals}
      horizontal={horizontal}
      locale={dock.locale}
    />
  );
}

const bodies: Record<string, (rest: string, edge?: Edge) => ReactNode> = {
  map: () => <MapView />,
  vitals: (_, edge) => <VitalsView edge={edge} />,
  plugin: (id) => <PluginPanelHost pluginId={id} />,
  pane: (name) => <PanePanel name={name} />,
};

export function panelKind(id: string): { kind: string; rest: string } {
  const colon = id.indexOf(':');
  return colon < 0 ? { kind: id, rest: '' } : { kind: id.slice(0, colon), rest: id.slice(colon + 1) };
}

// `edge` is the stack the panel stands in, absent while it floats.
export function PanelBody({ id, edge }: { id: string; edge?: Edge }) {
  const { kind, rest } = panelKind(id);
  return <div className="panel-body">{bodies[kind]?.(rest, edge) ?? null}</div>;
}

export function panelTitle(id: string, plugins: readonly PluginInfo[]): string {
  const { kind, rest } = panelKind(id);
  if (kind === 'game') return t('dock.game');
  if (kind === 'stack') return t('dock.panels');
  if (kind === 'map') return t('toolbar.map');
  if (kind === 'vitals') return t('toolbar.vitals');
  if (kind === 'pane') return rest;
  if (kind === 'plugin') {
    const plugin = plugins.find((p) => p.id === rest);
    if (!plugin?.panel) return rest;
    if (plugin.messages?.en && Object.hasOwn(plugin.messages.en, 'panel')) return t(`plugin.${rest}.panel`);
    return plugin.panel.title || rest;
  }
  return id;
}
