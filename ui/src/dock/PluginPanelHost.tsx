// Fills the dock panel "plugin:<id>": reads the panel's files and shows them in a PluginFrame, wired to
// this plugin only. A panel's messages go to this host's own plugin id, whatever they say.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { errorMessage } from '../bridge/invoke';
import { currentLocale, t } from '../i18n/i18n';
import { useDock, usePluginMessages } from './context';
import { panelMessages, type PanelFiles } from '../plugins/panelDocument';
import { readPanelFiles } from '../plugins/panelFiles';
import { PluginFrame, type Outbound } from '../plugins/PluginFrame';
import { usePluginSlot, usePlugins } from '../plugins/usePlugins';
import type { PluginInfo } from '../plugins/approval';

// The bundled plugin of an id comes first: a user plugin of the same id never runs.
export function hostedPlugin(plugins: readonly PluginInfo[], id: string): PluginInfo | undefined {
  return plugins.find((p) => p.id === id && p.bundled) ?? plugins.find((p) => p.id === id);
}

export function PluginPanelHost({ pluginId }: { pluginId: string }) {
  const dock = useDock();
  const { plugins, ready } = usePlugins();
  // A later load anywhere on the page (after the plugin was edited, say) brings its new contents here.
  const published = usePluginSlot();
  const plugin = hostedPlugin(published, pluginId) ?? hostedPlugin(plugins, pluginId);
  const digest = plugin?.digest ?? '';
  const panel = plugin?.panel ?? null;
  const [files, setFiles] = useState<PanelFiles | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [outbound, setOutbound] = useState<Outbound | null>(null);
  const seen = useRef<unknown>(undefined);

  const html = panel?.html ?? '';
  const css = panel?.css ?? '';
  const js = panel?.js ?? '';
  useEffect(() => {
    if (!html) return;
    let live = true;
    setFiles(null);
    setFailure(null);
    readPanelFiles(pluginId, { html, css, js }).then(
      (read) => live && setFiles(read),
      (e) => live && setFailure(errorMessage(e)),
    );
    return () => {
      live = false;
    };
  }, [pluginId, html, css, js, digest]);

  // Only a new message of this plugin is posted; another plugin's event leaves this entry as it was.
  const pluginMessages = usePluginMessages();
  const entry = pluginMessages.get(pluginId);
  const has = pluginMessages.has(pluginId);
  useEffect(() => {
    if (!has || entry === seen.current) return;
    seen.current = entry;
    setOutbound((slot) => ({ seq: (slot?.seq ?? 0) + 1, body: entry }));
  }, [has, entry]);

  const messages = usePanelMessages(plugin);
  const { onPluginMessage } = dock;
  const onMessage = useCallback((value: unknown) => onPluginMessage(pluginId, value), [onPluginMessage, pluginId]);

  if (!ready) return null;
  if (!plugin) return <p className="hint panel-hint">{t('plugins.gone')}</p>;
  if (!panel) return <p className="hint panel-hint">{t('plugins.noPanel')}</p>;
  if (failure !== null) return <p className="error-line panel-hint">{t('plugins.loadFailed', { why: failure })}</p>;
  if (!files) return null;
  return (
    <div className="plugin-host" data-panel={`plugin:${pluginId}`}>
      <PluginFrame
        id={pluginId}
        {...files}
        outbound={outbound}
        themeKey={dock.themeKey}
        connected={dock.connected}
        messages={messages}
        onMessage={onMessage}
      />
    </div>
  );
}

// Rebuilt when the plugin's tables or the page's language change.
function usePanelMessages(plugin: PluginInfo | undefined): Record<string, string> {
  const locale = currentLocale();
  return useMemo(
    () => (plugin ? panelMessages(plugin.id, plugin.messages, (k) => t(k)) : {}),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [plugin?.id, plugin?.messages, locale],
  );
}
