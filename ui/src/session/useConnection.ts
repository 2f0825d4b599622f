// One tab's connection and the channel its events come through. Only the newest channel is heard: the
// events and the end mark of a replaced connection, or of an unmounted view, change nothing.
import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import { Channel } from '../bridge/channel';
import { invoke } from '../bridge/invoke';
import type { Line } from '../records/line';
import type { Target } from './tabs';
import type { CertInfo } from './prompts';

export type Wire =
  | { kind: 'batch'; lines: Line[]; pending: Line | null }
  | { kind: 'routed'; pane: string; lines: Line[] }
  | { kind: 'panel'; plugin: string; body: string }
  | { kind: 'paneloff'; plugin: string }
  | { kind: 'plaintext'; port: number }
  | { kind: 'needstls'; port: number }
  | { kind: 'cert'; info: CertInfo }
  | { kind: 'echo'; off: boolean }
  | { kind: 'gmcp' }
  | { kind: 'closed'; text: string }
  | { kind: 'error'; text: string };

// What the view knows of one connection's channel.
export interface ChannelState {
  needsTls: number | null;
  endedByPlayer: boolean;
}

export interface ConnectionHandlers {
  starting: () => void;
  event: (event: Wire, state: ChannelState) => void;
  // The loop ended without a word while the tab still looked live.
  ended: (state: ChannelState) => void;
  failed: (error: unknown) => void;
}

export function useConnection(sid: number, target: Target, handlers: RefObject<ConnectionHandlers | null>) {
  const [connected, setConnected] = useState(false);
  const connectedRef = useRef(false);
  const args = useRef({ sid, target });
  args.current = { sid, target };
  const channelSeq = useRef(0);
  const channelState = useRef<ChannelState>({ needsTls: null, endedByPlayer: false });
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // Every live line says the tab is live: only a change draws.
  const markConnected = useCallback((on: boolean) => {
    if (connectedRef.current === on) return;
    connectedRef.current = on;
    setConnected(on);
  }, []);

  const connect = useCallback(
    (retry: boolean) => {
      handlers.current?.starting();
      markConnected(true);
      const seq = ++channelSeq.current;
      const state: ChannelState = { needsTls: null, endedByPlayer: false };
      channelState.current = state;
      const heard = () => seq === channelSeq.current && mounted.current;
      const channel = new Channel<Wire>((event) => {
        if (heard()) handlers.current?.event(event, state);
      });
      channel.onend = () => {
        if (!heard() || !connectedRef.current) return;
        // A loop that ended without a word (a TLS-only port) must not leave the tab looking live.
        markConnected(false);
        handlers.current?.ended(state);
      };
      const { sid, target } = args.current;
      const call =
        target.kind === 'profile'
          ? invoke('connect_profile', { sid, name: target.name, retry, onEvent: channel })
          : invoke('connect', { sid, host: target.host, port: target.port, onEvent: channel });
      call.catch((error) => {
        if (!heard()) return;
        handlers.current?.failed(error);
        markConnected(false);
      });
    },
    [handlers, markConnected],
  );

  const disconnect = useCallback(() => {
    channelState.current.endedByPlayer = true;
    invoke('disconnect', { sid: args.current.sid }).catch(() => {});
    markConnected(false);
  }, [markConnected]);

  return { connected, connect, disconnect, markConnected };
}
