// Plugin panel hosts inside a dock context the test sets; what each panel sends to its plugin is recorded.
import { useEffect, useState } from 'react';
import type { Root } from 'react-dom/client';
import { DockContext, PluginMessagesContext, type DockData } from '../../../src/dock/context';
import { PluginPanelHost } from '../../../src/dock/PluginPanelHost';

interface PanelFixture {
  hosts: string[];
  connected: boolean;
  themeKey: string;
  pluginMessages: Record<string, unknown>;
}

declare global {
  interface Window {
    __panels: {
      set: (change: Partial<PanelFixture>) => void;
      sent: [string, unknown][];
      files: Record<string, string>;
    };
  }
}

function PanelsHarness() {
  const [fixture, setFixture] = useState<PanelFixture>({ hosts: [], connected: false, themeKey: 'dark', pluginMessages: {} });
  const [messages, setMessages] = useState<ReadonlyMap<string, unknown>>(new Map());
  useEffect(() => {
    window.__panels.set = (change) => {
      setFixture((f) => ({ ...f, ...change }));
      const entries = change.pluginMessages;
      // Each change of the map is a new map, as the session view makes on every panel event.
      if (entries) setMessages((old) => new Map([...old, ...Object.entries(entries)]));
    };
  }, []);
  const dock = {
    connected: fixture.connected,
    themeKey: fixture.themeKey,
    onPluginMessage: (plugin: string, body: unknown) => window.__panels.sent.push([plugin, body]),
  } as unknown as DockData;
  return (
    <DockContext.Provider value={dock}>
      <PluginMessagesContext.Provider value={messages}>
      <div style={{ display: 'flex', gap: 8 }}>
        {fixture.hosts.map((id) => (
          <div key={id} style={{ width: 300, height: 200 }} data-host={id}>
            <PluginPanelHost pluginId={id} />
          </div>
        ))}
      </div>
      </PluginMessagesContext.Provider>
    </DockContext.Provider>
  );
}

export function mountPanels(root: Root) {
  window.__panels = { set: () => {}, sent: [], files: {} };
  root.render(<PanelsHarness />);
}
