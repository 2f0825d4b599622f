// Mounts one of the world views with properties a test gives; every callback is recorded in order.
import type { Root } from 'react-dom/client';
import { Home } from '../../../src/app/Home';
import { WorldEditor } from '../../../src/app/WorldEditor';
import { SettingsDialog } from '../../../src/app/SettingsDialog';
import { SyncDialog } from '../../../src/app/SyncDialog';
import { ExportDialog } from '../../../src/app/ExportDialog';
import { ImportDialog } from '../../../src/app/ImportDialog';
import { MapWizard } from '../../../src/mapper/MapWizard';
import { MapPanel } from '../../../src/mapper/MapPanel';
import { VitalsWizard } from '../../../src/vitals/VitalsWizard';
import { PluginEditor } from '../../../src/plugins/PluginEditor';
import { PluginPackager } from '../../../src/plugins/PluginPackager';
import { setLocale } from '../../../src/i18n/i18n';

declare global {
  interface Window {
    __events: { name: string; args: unknown[] }[];
    __mount: (view: string, props: Record<string, unknown>) => void;
  }
}

// eslint-disable-next-line @typescript-eslint/no-explicit-any
const views: Record<string, (props: any) => React.ReactNode> = {
  Home, WorldEditor, SettingsDialog, SyncDialog, ExportDialog, ImportDialog, MapWizard, VitalsWizard,
  PluginEditor, PluginPackager, MapPanel,
};

const callbacks = [
  'onConnectProfile', 'onConnectCatalog', 'onEditProfile', 'onNewProfile', 'onCloneProfile', 'onExportProfile',
  'onSyncProfile', 'onImportProfile', 'onOpenSettings', 'onReportBug', 'onClose', 'onSaved', 'onProfilesChanged',
  'onBack', 'onPacked',
];

export function mountWorlds(root: Root): void {
  window.__events = [];
  let generation = 0;
  window.__mount = (view, props) => {
    setLocale(typeof props.locale === 'string' ? props.locale : 'en');
    const View = views[view];
    const given: Record<string, unknown> = { ...props };
    for (const name of callbacks) given[name] = (...args: unknown[]) => void window.__events.push({ name, args });
    // As the shell does: the settings are stored before the dialog closes.
    given.onSave = async (settings: unknown) => {
      window.__events.push({ name: 'onSave', args: [settings] });
      const answer = await window.__braskBridge!.call('save_settings', JSON.stringify({ settings }));
      const parsed = JSON.parse(String(answer));
      if (parsed.err) throw parsed.err;
    };
    root.render(<View key={generation++} {...given} />);
  };
}
