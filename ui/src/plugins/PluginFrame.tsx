// One plugin panel in a sandboxed frame of opaque origin. The frame reaches nothing but this component:
// messages from it are checked here before they go on to the plugin.
import { memo, useEffect, useMemo, useRef } from 'react';
import { acceptPanelMessage, buildPanelDocument, newNonce, readColorScheme, readThemeVariables } from './panelDocument';

export interface Outbound {
  seq: number;
  body: unknown;
}

export interface PluginFrameProps {
  id: string;
  html: string;
  css: string;
  js: string;
  onMessage: (value: unknown) => void;
  outbound: Outbound | null;
  themeKey: string;
  connected: boolean;
  messages: Record<string, string>;
}

export const PluginFrame = memo(function PluginFrame({ id, html, css, js, onMessage, outbound, themeKey, connected, messages }: PluginFrameProps) {
  const frame = useRef<HTMLIFrameElement | null>(null);
  const loaded = useRef(false);
  const posted = useRef<number | null>(null);
  const live = useRef({ connected, messages, outbound, onMessage });
  live.current = { connected, messages, outbound, onMessage };

  // Messages and theme travel as envelopes; only new file texts rebuild (and so reload) the document.
  const doc = useMemo(() => {
    loaded.current = false;
    return buildPanelDocument({ html, css, js }, live.current.messages, readThemeVariables(), newNonce(), readColorScheme());
  }, [html, css, js]);

  const post = (data: unknown) => frame.current?.contentWindow?.postMessage(data, '*');
  const postEnvelope = () => {
    if (!loaded.current) return;
    const { connected, messages } = live.current;
    post({ __braskEnv: { vars: readThemeVariables(), connected, messages } });
  };
  const postOutbound = () => {
    const slot = live.current.outbound;
    if (!loaded.current || !slot || slot.seq === posted.current) return;
    posted.current = slot.seq;
    post(slot.body);
  };

  useEffect(postEnvelope, [connected, messages, themeKey, doc]);
  useEffect(postOutbound, [outbound]);

  useEffect(() => {
    const onWindowMessage = (event: MessageEvent) => {
      const own = frame.current?.contentWindow;
      // An opaque-origin frame posts with the origin "null"; anything else did not come from the sandbox.
      if (!own || event.source !== own || event.origin !== 'null') return;
      const accepted = acceptPanelMessage(event.data);
      if (accepted) live.current.onMessage(accepted.value);
    };
    window.addEventListener('message', onWindowMessage);
    return () => window.removeEventListener('message', onWindowMessage);
  }, []);

  return (
    <iframe
      ref={frame}
      className="pluginFrame"
      title={id}
      sandbox="allow-scripts"
      srcDoc={doc}
      onLoad={() => {
        loaded.current = true;
        postEnvelope();
        postOutbound();
      }}
    />
  );
});
