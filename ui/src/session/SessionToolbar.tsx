// The session's toolbar: what the connection allows now, the world's editors, the panels to reveal and
// the auto-reconnect switch. Memoised on values that change with the connection, never with its rows.
import { memo, useLayoutEffect, useRef, type ReactNode } from 'react';
import { t } from '../i18n/i18n';
import { Toggle } from '../blocks/Toggle';
import {
  IconBolt, IconBrackets, IconCard, IconClock, IconHeartbeat, IconMap, IconPanes, IconPower, IconPulse, IconPuzzle,
  IconStop, IconTag, IconTerminal,
} from '../blocks/icons';
import type { PluginInfo } from '../plugins/approval';
import type { EditorKind } from './useEditors';

// Each action keeps its identity for the life of the view.
export interface ToolbarActions {
  disconnect: () => void;
  openEditor: (kind: EditorKind) => void;
  openPanes: () => void;
  reveal: (panelId: string) => void;
  stop: () => void;
  reconnect: () => void;
  setAutoReconnect: (on: boolean) => void;
}

export interface SessionToolbarProps {
  name: string;
  // Not read here: a new value draws the toolbar's texts again in the new language.
  locale: string;
  connected: boolean;
  status: string | null;
  hasWorld: boolean;
  disabledPlugins: readonly string[];
  loadedPlugins: readonly PluginInfo[];
  autoReconnect: boolean;
  actions: ToolbarActions;
}

const pluginIcon = (id: string) =>
  id === 'gmcp' ? <IconBrackets /> : id === 'diagnostics' ? <IconPulse /> : id === 'map' ? <IconMap /> : id === 'vitals' ? <IconHeartbeat /> : <IconPuzzle />;

function IconButton({ label, icon, onClick, stateControl }: { label: string; icon: ReactNode; onClick: () => void; stateControl?: boolean }) {
  return (
    <button className="icon-button" title={label} aria-label={label} onClick={onClick} data-state-control={stateControl || undefined}>
      {icon}
    </button>
  );
}

const editorButtons: { kind: EditorKind; label: string; icon: ReactNode }[] = [
  { kind: 'triggers', label: 'toolbar.triggers', icon: <IconBolt /> },
  { kind: 'aliases', label: 'toolbar.aliases', icon: <IconTerminal /> },
  { kind: 'timers', label: 'toolbar.timers', icon: <IconClock /> },
  { kind: 'macros', label: 'toolbar.macros', icon: <IconCard /> },
  { kind: 'vars', label: 'toolbar.vars', icon: <IconTag /> },
];

export const SessionToolbar = memo(function SessionToolbar(props: SessionToolbarProps) {
  const { name, connected, status, hasWorld, disabledPlugins, loadedPlugins, autoReconnect, actions } = props;
  const bar = useRef<HTMLDivElement | null>(null);
  // Read while drawing: the button that had the focus (Disconnect, say) may be gone once this draw lands.
  const heldFocus = Boolean(bar.current?.contains(document.activeElement));
  const state = connected ? 'on' : status !== null ? 'waiting' : 'off';
  useLayoutEffect(() => {
    const box = bar.current;
    if (!heldFocus || !box || box.contains(document.activeElement)) return;
    // The control that now stands where the pressed one stood.
    box.querySelector<HTMLElement>('[data-state-control]')?.focus();
    // Only a change of the connection's state moves controls away.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [state]);
  return (
    <div className="session-toolbar" ref={bar}>
      <span className="session-label">{name}</span>
      {connected ? (
        <>
          <IconButton label={t('toolbar.disconnect')} icon={<IconPower />} onClick={actions.disconnect} stateControl />
          {hasWorld && (
            <>
              {editorButtons.map(({ kind, label, icon }) => (
                <IconButton key={kind} label={t(label)} icon={icon} onClick={() => actions.openEditor(kind)} />
              ))}
              <IconButton label={t('toolbar.panes')} icon={<IconPanes />} onClick={actions.openPanes} />
              {!disabledPlugins.includes('map') && (
                <IconButton label={t('toolbar.map')} icon={<IconMap />} onClick={() => actions.reveal('map')} />
              )}
              {!disabledPlugins.includes('vitals') && (
                <IconButton label={t('toolbar.vitals')} icon={<IconHeartbeat />} onClick={() => actions.reveal('vitals')} />
              )}
            </>
          )}
          {loadedPlugins
            .filter((p) => p.panel)
            .map((p) => (
              <IconButton
                key={`plugin:${p.id}`}
                label={p.panel?.title || p.name}
                icon={pluginIcon(p.id)}
                onClick={() => actions.reveal(`plugin:${p.id}`)}
              />
            ))}
        </>
      ) : status !== null ? (
        <>
          <span className="session-status">{status}</span>
          <IconButton label={t('toolbar.stop')} icon={<IconStop />} onClick={actions.stop} stateControl />
        </>
      ) : (
        <button onClick={actions.reconnect} data-state-control>
          {t('tabs.reconnect')}
        </button>
      )}
      <span className="spacer" />
      <Toggle on={autoReconnect} onChange={actions.setAutoReconnect} title={t('toolbar.autoReconnect')} />
      <span className="session-switch-label">{t('toolbar.autoReconnect')}</span>
    </div>
  );
});
