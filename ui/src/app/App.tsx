// The application shell: the tab bar, the home view, one session view per tab and the application dialogs.
import '../styles.css';
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { errorMessage, invoke } from '../bridge/invoke';
import { t, pickLocale, setLocale } from '../i18n/i18n';
import { applyTheme } from '../blocks/theme';
import { defaultSettings, defaultWorld } from '../blocks/defaults';
import { confirmAction, showMessage } from '../blocks/native';
import { Modal } from '../blocks/Modal';
import { IconBug, IconCup, IconSliders } from '../blocks/icons';
import type { CatalogEntry, Profile, Settings } from '../records/records';
import { HomeView } from './placeholders';
import { SessionView } from '../session/SessionView';
import { activeAfterClose, cloneName, nextLayoutKey, targetKey, type SessionTab, type Target } from './tabs';

// The maker's donation page; a reserved placeholder until the project has one.
export const donationUrl = 'https://donate.brask.invalid/';

interface Pending {
  target: Target;
  label: string;
}

export function App() {
  const [worlds, setWorlds] = useState<Profile[]>([]);
  const [settings, setSettings] = useState<Settings>(defaultSettings);
  const [tabs, setTabs] = useState<SessionTab[]>([]);
  const [active, setActive] = useState<number | null>(null);
  const [renaming, setRenaming] = useState<number | null>(null);
  const [pending, setPending] = useState<Pending | null>(null);
  const counter = useRef(1);
  // Closing asks first, so it reads the tabs as they are once the answer comes.
  const tabsRef = useRef(tabs);
  tabsRef.current = tabs;
  const activeRef = useRef(active);
  activeRef.current = active;

  const locale = pickLocale(settings.language);
  setLocale(locale);
  useEffect(() => {
    invoke('set_ui_locale', { code: locale }).catch(() => {});
  }, [locale]);

  const reloadWorlds = useCallback(() => {
    invoke<Profile[]>('list_profiles')
      .then(setWorlds)
      .catch(() => {});
  }, []);

  useEffect(() => {
    reloadWorlds();
    invoke<Settings>('get_settings')
      .then(setSettings)
      .catch(() => {});
  }, [reloadWorlds]);

  const activeTab = tabs.find((tab) => tab.sid === active);
  const activeWorld =
    activeTab?.target.kind === 'profile' ? worlds.find((w) => w.name === (activeTab.target as { name: string }).name) : undefined;
  const themeId = activeWorld?.theme ?? settings.theme;
  const themeKey = `${themeId}:${settings.font_family}:${settings.font_size}`;

  useLayoutEffect(() => {
    const root = document.documentElement;
    root.style.setProperty('--brask-font', settings.font_family);
    root.style.setProperty('--brask-font-size', `${settings.font_size}px`);
  }, [settings.font_family, settings.font_size]);
  useLayoutEffect(() => applyTheme(themeId), [themeId]);

  const openTab = (target: Target, label: string) => {
    const sid = counter.current++;
    setTabs((current) => [
      ...current,
      { sid, target, label, layoutKey: nextLayoutKey(current, targetKey(target)), connected: true },
    ]);
    setActive(sid);
  };

  const openWorld = (name: string) => {
    const target: Target = { kind: 'profile', name };
    if (tabs.some((tab) => targetKey(tab.target) === name)) setPending({ target, label: name });
    else openTab(target, name);
  };

  const connectGame = async (game: CatalogEntry) => {
    if (worlds.some((w) => w.name === game.name)) return openWorld(game.name);
    const world = { ...defaultWorld(), name: game.name, host: game.host, port: game.port, mud: game.id };
    try {
      await invoke('save_profile', { profile: world });
    } catch (error) {
      await showMessage(`Could not save ${game.name}: ${errorMessage(error)}`, 'error');
      return;
    }
    reloadWorlds();
    openWorld(game.name);
  };

  const cloneWorld = async (world: Profile) => {
    const link = world.link || world.name;
    const taken = (name: string) => worlds.some((w) => w.name === name);
    const name = cloneName(world.name, taken, t('sync.cloneSuffix', { name: world.name }));
    const clone: Profile = { ...structuredClone(world), name, link, auto_login: false, login_commands: '' };
    const saves = [invoke('save_profile', { profile: clone })];
    if (!world.link) saves.push(invoke('save_profile', { profile: { ...world, link: world.name } }));
    const results = await Promise.allSettled(saves);
    const failed = results.find((r): r is PromiseRejectedResult => r.status === 'rejected');
    if (failed) {
      await showMessage(errorMessage(failed.reason), 'error');
      return;
    }
    reloadWorlds();
    // The world editor opens here on the clone once it is part of the page.
  };

  const closeTab = async (tab: SessionTab) => {
    if (tab.connected && !(await confirmAction(t('tabs.closeConfirm', { name: tab.label })))) return;
    invoke('close_session', { sid: tab.sid }).catch(() => {});
    setActive(activeAfterClose(tabsRef.current, tab.sid, activeRef.current));
    setTabs((current) => current.filter((x) => x.sid !== tab.sid));
  };

  const setConnected = useCallback((sid: number, connected: boolean) => {
    setTabs((current) => current.map((tab) => (tab.sid === sid ? { ...tab, connected } : tab)));
  }, []);

  const rename = (sid: number, text: string | null) => {
    setRenaming(null);
    const label = text?.trim();
    if (label) setTabs((current) => current.map((tab) => (tab.sid === sid ? { ...tab, label } : tab)));
  };

  const noop = () => {};

  return (
    <div className="app">
      <nav className="tab-bar">
        <span className="brand">Brask</span>
        <button className={active === null ? 'tab active' : 'tab'} onClick={() => setActive(null)}>
          {t('tabs.home')}
        </button>
        {tabs.map((tab) => (
          <div
            key={tab.sid}
            className={tab.sid === active ? 'tab session active' : 'tab session'}
            onClick={() => setActive(tab.sid)}
            onDoubleClick={() => setRenaming(tab.sid)}
          >
            <span className={tab.connected ? 'dot on' : 'dot'} />
            {renaming === tab.sid ? (
              <input
                className="tab-rename"
                autoFocus
                defaultValue={tab.label}
                onClick={(event) => event.stopPropagation()}
                onDoubleClick={(event) => event.stopPropagation()}
                onBlur={(event) => rename(tab.sid, event.target.value)}
                onKeyDown={(event) => {
                  if (event.key === 'Enter') rename(tab.sid, event.currentTarget.value);
                  else if (event.key === 'Escape') rename(tab.sid, null);
                }}
              />
            ) : (
              <span className="tab-label" title={t('tabs.renameHint')}>
                {tab.label}
              </span>
            )}
            <button
              className="tab-close"
              title={t('tabs.close')}
              aria-label={t('tabs.close')}
              onClick={(event) => {
                event.stopPropagation();
                void closeTab(tab);
              }}
            >
              ✕
            </button>
          </div>
        ))}
        <span className="spacer" />
        <button className="icon-button" title={t('support.title')} aria-label={t('support.title')} onClick={noop}>
          <IconBug />
        </button>
        <a className="icon-button" href={donationUrl} target="_blank" rel="noreferrer" title={t('home.donate')}>
          <IconCup />
        </a>
        <button className="icon-button" title={t('toolbar.settings')} aria-label={t('toolbar.settings')} onClick={noop}>
          <IconSliders />
        </button>
      </nav>
      <main className="app-body">
        {active === null && (
          <HomeView
            worlds={worlds}
            onConnect={openWorld}
            onConnectGame={(game) => void connectGame(game)}
            onEdit={noop}
            onNew={noop}
            onClone={(world) => void cloneWorld(world)}
            onExport={noop}
            onSync={noop}
            onImport={noop}
            onSettings={noop}
            onReportBug={noop}
          />
        )}
        {tabs.map((tab) => (
          <SessionView
            key={tab.sid}
            sid={tab.sid}
            target={tab.target}
            name={tab.label}
            layoutKey={tab.layoutKey}
            active={tab.sid === active}
            profiles={worlds}
            settings={settings}
            themeKey={themeKey}
            onProfilesChanged={reloadWorlds}
            onEditWorld={noop}
            onConnectedChange={setConnected}
          />
        ))}
      </main>
      {pending && (
        <Modal
          name="delete-world"
          narrow
          title={t('tabs.dupTitle', { name: pending.label })}
          onClose={() => setPending(null)}
          actions={
            <>
              <span className="spacer" />
              <button onClick={() => setPending(null)}>{t('common.cancel')}</button>
              <button
                className="primary"
                onClick={() => {
                  openTab(pending.target, pending.label);
                  setPending(null);
                }}
              >
                {t('tabs.dupOpen')}
              </button>
            </>
          }
        >
          <p className="hint">{t('tabs.dupBlurb')}</p>
          <ul>
            <li>{t('tabs.dupMap')}</li>
            <li>{t('tabs.dupRules')}</li>
            <li>{t('tabs.dupLogin')}</li>
          </ul>
          <p className="hint">{t('tabs.dupClone')}</p>
        </Modal>
      )}
    </div>
  );
}
