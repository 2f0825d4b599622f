// The settings dialog's Plugins tab for one world: the built-in panels and the bundled plugins with their
// switches, the user's plugins with their approvals, what changed since, and the ways into the other views.
import { useEffect, useRef, useState } from 'react';
import { invoke } from '../bridge/invoke';
import { t, tn } from '../i18n/i18n';
import { Toggle } from '../blocks/Toggle';
import type { Profile } from '../records/records';
import { MapWizard } from '../mapper/MapWizard';
import { VitalsWizard } from '../vitals/VitalsWizard';
import {
  capabilityText, changedSinceApproval, deltaText, forThisGame, isApproved, itemCount, ruleKinds, usesBundledId, whatChanged, withApproval,
  type PluginInfo,
} from './approval';
import { usePlugins } from './usePlugins';
import { PluginItems } from './PluginItems';
import { WireEditor } from './WireEditor';
import { hasSession, refreshPlugins } from './refresh';
import { PluginEditor } from './PluginEditor';
import { PluginPackager } from './PluginPackager';

export interface PluginsTabProps {
  world: Profile | null;
  profileName: string;
  sid: number | null;
  // Saves the tab's three fields over a fresh copy; shows and takes back a failure itself.
  onSaveWorld: (changed: Profile) => Promise<boolean>;
  onProfilesChanged: () => void;
}

type View =
  | { kind: 'list' }
  | { kind: 'wizard'; which: 'map' | 'vitals' }
  | { kind: 'items'; id: string }
  | { kind: 'wires' }
  | { kind: 'pack' };

const builtIns = [
  { id: 'map', name: 'toolbar.map' },
  { id: 'vitals', name: 'toolbar.vitals' },
] as const;

function BackButton({ label, onBack }: { label: string; onBack: () => void }) {
  return (
    <button className="link-button back-button" onClick={onBack}>
      {label}
    </button>
  );
}

export function summaryOf(plugin: PluginInfo): string {
  const n = itemCount(plugin.rules);
  const kinds = ruleKinds(plugin.rules);
  const does = [
    ...(kinds.sends ? [t('settings.doesSend')] : []),
    ...(kinds.code ? [t('settings.doesCode')] : []),
    ...(kinds.writes ? [t('settings.doesWrite')] : []),
    ...(plugin.capabilities ?? []).map(capabilityText),
  ];
  const head = n > 0 ? tn('settings.pluginCarries', n) : t('settings.pluginNoItems');
  return does.length ? `${head} · ${does.join(', ')}` : head;
}

export function PluginsTab({ world, profileName, sid, onSaveWorld, onProfilesChanged }: PluginsTabProps) {
  const { plugins, broken, error, reload } = usePlugins();
  const [running, setRunning] = useState<string[] | null>(null);
  const [view, setView] = useState<View>({ kind: 'list' });
  const [editing, setEditing] = useState<PluginInfo | null>(null);

  useEffect(() => {
    if (!hasSession(sid)) return;
    let live = true;
    invoke<string[]>('session_plugins', { sid }).then(
      (ids) => live && setRunning(Array.isArray(ids) ? ids : []),
      () => live && setRunning([]),
    );
    return () => {
      live = false;
    };
  }, [sid]);

  const back = () => setView({ kind: 'list' });
  // Back from a set-up, the focus goes to the Configure button that opened it.
  const configured = useRef<string | null>(null);
  const configure = (which: 'map' | 'vitals') => {
    configured.current = which;
    setView({ kind: 'wizard', which });
  };
  const backFrom = (which: string) => (button: HTMLButtonElement | null) => {
    if (!button || configured.current !== which) return;
    configured.current = null;
    button.focus();
  };
  const sessionSid = hasSession(sid) ? sid : 0;
  if (view.kind === 'wizard') {
    const Wizard = view.which === 'map' ? MapWizard : VitalsWizard;
    return (
      <div className="plugins-tab">
        <BackButton label={t('settings.backToPlugins')} onBack={back} />
        <Wizard sid={sessionSid} profileName={profileName} embedded onClose={back} onSaved={onProfilesChanged} />
      </div>
    );
  }
  const userPlugins = plugins.filter((p) => !p.bundled);
  if (view.kind === 'items') {
    const plugin = userPlugins.find((p) => p.id === view.id);
    if (plugin)
      return <PluginItems plugin={plugin} sid={sid} profileName={profileName} onBack={back} onChanged={onProfilesChanged} />;
  }
  if (view.kind === 'wires') {
    const offered = userPlugins.filter((p) => isApproved(p, world) && forThisGame(p, world));
    return <WireEditor plugins={offered} sid={sid} profileName={profileName} onBack={back} />;
  }
  if (view.kind === 'pack')
    return <PluginPackager profileName={profileName} onBack={back} onPacked={() => void reload()} />;
  if (!world) return <p className="hint">{t('settings.pluginsFolder', { path: 'Documents/Brask/Plugins' })}</p>;

  const disabled = world.disabled_plugins ?? [];
  const switchBundled = (id: string, on: boolean) => {
    const rest = disabled.filter((x) => x !== id);
    // Takes effect from the next connection: the session is not refreshed for these.
    void onSaveWorld({ ...world, disabled_plugins: on ? rest : [...rest, id] });
  };
  const approve = async (plugin: PluginInfo, on: boolean) => {
    if (await onSaveWorld({ ...world, approved_plugins: withApproval(world, plugin, on) })) {
      await refreshPlugins(sid).catch(() => {});
    }
  };

  const warnings = plugins.flatMap((plugin) => {
    if (!forThisGame(plugin, world))
      return [t('settings.pluginOtherGame', { name: plugin.name, game: plugin.targets.join(', ') })];
    // Never started, so neither approving it again nor reconnecting would change anything.
    if (usesBundledId(plugin, plugins)) return [t('settings.pluginShadowed', { name: plugin.name })];
    // Plugins that come with the application need no approval; one under their id is not theirs.
    if (!plugin.bundled && changedSinceApproval(plugin, world)) {
      const delta = whatChanged(plugin, world);
      const what = delta ? deltaText(delta, plugin.author ?? '') : t('settings.deltaOther');
      return [t('settings.pluginChanged', { name: plugin.name, version: plugin.version ?? '', what })];
    }
    if (hasSession(sid) && running !== null && !plugin.bundled && isApproved(plugin, world) && !running.includes(plugin.id))
      return [t('settings.pluginNeedsReconnect', { name: plugin.name })];
    return [];
  });

  return (
    <div className="plugins-tab">
      <p className="hint">{t('settings.pluginsBlurb', { name: profileName })}</p>
      {error && <p className="error-line">{error}</p>}
      <ul className="plugin-list" data-list="bundled">
        {builtIns.map((panel) => (
          <li key={panel.id} className="plugin-row" data-plugin={panel.id}>
            <Toggle on={!disabled.includes(panel.id)} title={t(panel.name)} onChange={(on) => switchBundled(panel.id, on)} />
            <div className="grow">
              <b>{t(panel.name)}</b>
              <div className="hint">{t(`settings.plugDesc.${panel.id}`)}</div>
            </div>
            <button ref={backFrom(panel.id)} onClick={() => configure(panel.id)}>{t('common.configure')}</button>
          </li>
        ))}
        {plugins.filter((p) => p.bundled).map((plugin) => {
          const on = !disabled.includes(plugin.id);
          return (
            <li key={`b:${plugin.id}`} className="plugin-row" data-plugin={plugin.id}>
              <Toggle on={on} title={plugin.name} onChange={(v) => switchBundled(plugin.id, v)} />
              <div className="grow">
                <b className={on ? '' : 'dim'}>{plugin.name}</b>
                {plugin.description && <div className="hint">{plugin.description}</div>}
                <div className="hint">{t('settings.shipsWith')}</div>
              </div>
            </li>
          );
        })}
      </ul>
      {userPlugins.length > 0 && (
        <ul className="plugin-list" data-list="user">
          {userPlugins.map((plugin) => {
            const approved = isApproved(plugin, world);
            const here = forThisGame(plugin, world);
            return (
              <li key={`u:${plugin.id}:${plugin.dir ?? ''}`} className="plugin-row" data-plugin={plugin.id}>
                <Toggle on={approved} title={here ? t('settings.approve') : t('settings.notForThisGame')}
                  onChange={(on) => void approve(plugin, on)} />
                <div className="grow">
                  <b className={approved && here ? '' : 'dim'}>{plugin.name}</b>
                  <div className="hint">{plugin.description || t('settings.noDescription')}</div>
                  <div className="hint plugin-summary">{summaryOf(plugin)}</div>
                </div>
                {itemCount(plugin.rules) > 0 && (
                  <button onClick={() => setView({ kind: 'items', id: plugin.id })}>{t('items.button')}</button>
                )}
                <button onClick={() => setEditing(plugin)}>{t('home.edit')}</button>
              </li>
            );
          })}
        </ul>
      )}
      {warnings.map((text, i) => (
        <p key={i} className="hint warn plugin-warning">
          {text}
        </p>
      ))}
      <div className="plugin-actions">
        <button onClick={() => setView({ kind: 'pack' })}>{t('pack.button')}</button>
        <button onClick={() => setView({ kind: 'wires' })}>{t('wire.button')}</button>
      </div>
      {broken.length > 0 && (
        <div className="plugin-broken">
          <p className="hint warn">{t('plugins.brokenTitle')}</p>
          {broken.map((b) => (
            <p key={b.dir} className="hint">
              <code>{b.dir}</code> {b.why}
            </p>
          ))}
        </div>
      )}
      <p className="hint">{t('settings.pluginsFolder', { path: 'Documents/Brask/Plugins' })}</p>
      {editing && (
        <PluginEditor plugin={editing} sid={sid} profileName={profileName} onClose={() => setEditing(null)}
          onSaved={() => {
            void reload();
            onProfilesChanged();
            refreshPlugins(sid).catch(() => {});
          }} />
      )}
    </div>
  );
}
