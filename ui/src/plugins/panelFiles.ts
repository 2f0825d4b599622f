// A plugin panel's files, read through the back end for the panel host and the plugin editor's preview.
import { invoke } from '../bridge/invoke';
import type { PanelFiles } from './panelDocument';

export async function readPanelFiles(id: string, panel: { html: string; css?: string; js?: string }): Promise<PanelFiles> {
  const read = (rel: string | undefined) => (rel ? invoke<string>('plugin_file', { id, rel }) : Promise.resolve(''));
  const [html, css, js] = await Promise.all([read(panel.html), read(panel.css), read(panel.js)]);
  return { html: String(html ?? ''), css: String(css ?? ''), js: String(js ?? '') };
}
