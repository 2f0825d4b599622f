// What the game's events do to the view: rows to the store, prompts to ask, the echo flag, the plugin
// panels' messages, and the connection's live or ended state with reconnection after a failure.
import { useCallback, useMemo, useRef, useState } from 'react';
import { errorMessage } from '../bridge/invoke';
import { t } from '../i18n/i18n';
import type { PluginPane } from '../plugins/approval';
import type { ChannelState, ConnectionHandlers, Wire } from './useConnection';
import type { Ask } from './usePrompts';
import type { Reconnect } from './useReconnect';
import type { SessionRows } from './useSessionRows';

export interface SessionEventArgs {
  rows: SessionRows;
  panes: readonly PluginPane[];
  reconnect: Reconnect;
  ask: Ask;
  markConnected: (on: boolean) => void;
  stopWalk: () => void;
  // The connection's first GMCP message arrived.
  heardGmcp: () => void;
}

export function useSessionEvents(args: SessionEventArgs) {
  const argsRef = useRef(args);
  argsRef.current = args;
  const [echoOff, setEchoOff] = useState(false);
  const [sawPrompt, setSawPrompt] = useState(false);
  const sawPromptRef = useRef(false);
  const [pluginMessages, setPluginMessages] = useState<ReadonlyMap<string, unknown>>(new Map());

  const markSawPrompt = useCallback((on: boolean) => {
    if (sawPromptRef.current === on) return;
    sawPromptRef.current = on;
    setSawPrompt(on);
  }, []);

  const event = useCallback(
    (event: Wire, state: ChannelState) => {
      const { rows, panes, reconnect, ask, markConnected, stopWalk } = argsRef.current;
      const alive = () => {
        markConnected(true);
        reconnect.alive();
      };
      switch (event.kind) {
        case 'batch': {
          if (event.lines.some((l) => l.prompt)) markSawPrompt(true);
          rows.batch(event.lines, event.pending);
          alive();
          break;
        }
        case 'routed': {
          const pane = panes.find((p) => p.name === event.pane);
          if (pane) {
            const at = pane.timestamps ? Date.now() : undefined;
            rows.store.appendPane(pane.name, event.lines.map((l) => rows.lineRow(l, at)), rows.paneCap(pane));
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
        case 'paneloff':
          rows.note(t('app.panelHandlerOff', { plugin: event.plugin }), 'note');
          break;
        case 'plaintext':
          reconnect.reset();
          markConnected(false);
          ask.plainText(event.port);
          break;
        case 'needstls':
          reconnect.reset();
          state.needsTls = event.port;
          ask.tlsNeeded(event.port);
          break;
        case 'cert':
          reconnect.reset();
          markConnected(false);
          ask.cert(event.info);
          break;
        case 'echo':
          setEchoOff(event.off);
          alive();
          break;
        case 'gmcp':
          argsRef.current.heardGmcp();
          alive();
          break;
        case 'closed':
        case 'error':
          rows.dropPending();
          rows.note(event.text, event.kind === 'closed' ? 'note' : 'error');
          // A connection that ended at a password prompt must not leave the next one a password field.
          setEchoOff(false);
          markConnected(false);
          stopWalk();
          // What a connection the player ended still says never brings it back.
          if (event.kind === 'error' && !state.endedByPlayer) reconnect.schedule();
          break;
      }
    },
    [markSawPrompt],
  );

  const handlers: ConnectionHandlers = useMemo(
    () => ({
      starting: () => {
        argsRef.current.reconnect.starting();
        markSawPrompt(false);
        // The back end clears its echo flag when a connection starts; the field follows it.
        setEchoOff(false);
      },
      event,
      ended: (state) => {
        const { rows, stopWalk } = argsRef.current;
        stopWalk();
        if (state.needsTls !== null) rows.note(t('net.tlsOnly', { port: state.needsTls }), 'error');
      },
      failed: (error) => argsRef.current.rows.note(`Could not start the connection: ${errorMessage(error)}`, 'error'),
    }),
    [event, markSawPrompt],
  );

  return { handlers, echoOff, sawPrompt, pluginMessages };
}
