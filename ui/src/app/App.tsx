// The application shell: the tab bar, the home view, one session view per tab and the application dialogs.
import '../styles.css';
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { errorMessage, invoke } from '../bridge/invoke';
import { watchScreenReader } from '../bridge/speech';
import { t, pickLocale, setLocale } from '../i18n/i18n';
import { applyTheme } from '../blocks/theme';
import { defaultSettings, defaultWorld } from '../blocks/defaults';
import { confirmAction, showMessage } from '../blocks/native';
import { Modal } from '../blocks/Modal';
import { IconBug, IconCup, IconSliders } from '../blocks/icons';
import type { CatalogEntry, Profile, Settings } from '../records/records';
import { BugReport } from '../support/BugReport';
import { SessionView } from '../session/SessionView';
import { Home } from './Home';
import { WorldEditor } from './WorldEditor';
import { SettingsDialog, type SettingsTab } from './SettingsDialog';
import { SyncDialog } from './SyncDialog';
import { ExportDialog } from './ExportDialog';
import { ImportDialog } from './ImportDialog';
import { linkFamily } from '../worlds/worlds';
import { saveWorldKeys } from '../worlds/store';
import { donationUrl } from './links';
import { moveTabFocus } from './tabKeys';
import { activeAfterClose, cloneName, nextLayoutKey, targetKey, type SessionTab, type Target } from '../session/tabs';
import { firstSessionId, readPageStart, settlePageStart, type RestartNote } from './pageStart';

export { donationUrl } from './links';

interface Pending {
  target: Target;
  label: string;
}

interface EditorRequest {
  initial: Profile | null;
  existing: boolean;
  sid: number | null;
}

export function App() {
  const [worlds, setWorlds] = useState<Profile[]>([]);
  // Why the world list could not be read: shown in place of an empty list, which would be a lie.
  const [worldsError, setWorldsError] = useState<string | null>(null);
  const [settings, setSettings] = useState<Settings>(defaultSettings);
  const [tabs, setTabs] = useState<SessionTab[]>([]);
  const [active, setActive] = useState<number | null>(null);
  const [renaming, setRenaming] = useState<number | null>(null);
  const [pending, setPending] = useState<Pending | null>(null);
  const [editor, setEditor] = useState<EditorRequest | null>(null);
  // The tab the settings dialog opens at; null while it is closed.
  const [settingsAt, setSettingsAt] = useState<SettingsTab | null>(null);
  const [bugOpen, setBugOpen] = useState(false);
  const [importOpen, setImportOpen] = useState(false);
  const [exporting, setExporting] = useState<Profile | null>(null);
  const [syncing, setSyncing] = useState<Profile | null>(null);
  const counter = useRef(1);
  const [restartNote, setRestartNote] = useState<RestartNote | null>(null);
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
      .then((list) => {
        setWorlds(list);
        setWorldsError(null);
      })
      .catch((failure) => setWorldsError(errorMessage(failure)));
  }, []);

  // Answered by the shell itself, so before the worlds arrive and any tab can open.
  useEffect(() => {
    invoke('shell:page_start')
      .then(async (answer) => {
        const start = readPageStart(answer);
        counter.current = Math.max(counter.current, firstSessionId(start));
        setRestartNote(await settlePageStart(start));
      })
      .catch(() => {});
  }, []);

  const [readerSeen, setReaderSeen] = useState(false);
  useEffect(() => watchScreenReader(setReaderSeen), []);
  const speakLines = settings.speak_lines ?? readerSeen;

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
    // The original changes only its link, over what is stored now.
    if (!world.link) {
      saves.push(saveWorldKeys({ ...world, link }, ['link']));
    }
    const results = await Promise.allSettled(saves);
    const failed = results.find((r): r is PromiseRejectedResult => r.status === 'rejected');
    if (failed) {
      await showMessage(errorMessage(failed.reason), 'error');
      return;
    }
    reloadWorlds();
    setEditor({ initial: clone, existing: true, sid: null });
  };

  const saveSettings = async (next: Settings) => {
    await invoke('save_settings', { settings: next });
    setSettings(next);
    setSettingsAt(null);
  };

  const closeTab = async (tab: SessionTab) => {
    if (tab.connected && !(await confirmAction(t('tabs.closeConfirm', { name: tab.label })))) return;
    invoke('close_session', { sid: tab.sid }).catch(() => {});
    setActive(activeAfterClose(tabsRef.current, tab.sid, activeRef.current));
    setTabs((current) => current.filter((x) => x.sid !== tab.sid));
    setClosed((n) => n + 1);
  };

  // The close button went with its tab: the focus goes where the next key belongs, the command line of the
  // tab now in front, else that tab itself, never the document, where a screen reader says nothing.
  const [closed, setClosed] = useState(0);
  const strip = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!closed) return;
    const frame = requestAnimationFrame(() => {
      const held = document.activeElement;
      if (held && held !== document.body && held.isConnected) return;
      const line = document.querySelector<HTMLInputElement>('.session-view:not([hidden]) .command-line:not(:disabled)');
      (line ?? strip.current?.querySelector<HTMLElement>('[role=tab][aria-selected=true]'))?.focus();
    });
    return () => cancelAnimationFrame(frame);
  }, [closed]);

  const setConnected = useCallback((sid: number, connected: boolean) => {
    setTabs((current) => current.map((tab) => (tab.sid === sid ? { ...tab, connected } : tab)));
  }, []);

  const editTabWorld = (tab: SessionTab) => {
    const world = tab.target.kind === 'profile' ? worlds.find((w) => w.name === (tab.target as { name: string }).name) : undefined;
    if (world) setEditor({ initial: world, existing: true, sid: tab.sid });
  };

  // Enter or Escape ends a rename from the keyboard, and the input goes: the focus goes back to the tab's
  // command line (else the tab), not to the document. A rename ended by clicking elsewhere leaves it there.
  const [renamed, setRenamed] = useState(0);
  const rename = (sid: number, text: string | null, byKey = false) => {
    setRenaming(null);
    const label = text?.trim();
    if (label) setTabs((current) => current.map((tab) => (tab.sid === sid ? { ...tab, label } : tab)));
    if (byKey) setRenamed((n) => n + 1);
  };
  useEffect(() => {
    if (!renamed) return;
    const held = document.activeElement;
    if (held && held !== document.body && held.isConnected) return;
    const line = document.querySelector<HTMLInputElement>('.session-view:not([hidden]) .command-line:not(:disabled)');
    (line ?? strip.current?.querySelector<HTMLElement>('[role=tab][aria-selected=true]'))?.focus();
  }, [renamed]);

  const atHome = active === null ? -1 : undefined;

  return (
    <div className="app">
      <nav className="tab-bar">
        <span className="brand">Brask</span>
        <div className="tab-strip" role="tablist" ref={strip} onKeyDown={moveTabFocus}>
          <button
            role="tab"
            aria-selected={active === null}
            tabIndex={active === null ? 0 : -1}
            className={active === null ? 'tab active' : 'tab'}
            onClick={() => setActive(null)}
          >
            {t('tabs.home')}
          </button>
          {tabs.map((tab) => (
            // The tab itself is the button inside: the close button beside it stays a control of its own.
            <div
              key={tab.sid}
              role="presentation"
              className={tab.sid === active ? 'tab session active' : 'tab session'}
              onClick={() => setActive(tab.sid)}
              onDoubleClick={() => setRenaming(tab.sid)}
            >
              {renaming === tab.sid ? (
                <>
                  <span className={tab.connected ? 'dot on' : 'dot'} />
                  <input
                    className="tab-rename"
                    autoFocus
                    aria-label={t('tabs.renameLabel')}
                    defaultValue={tab.label}
                    onClick={(event) => event.stopPropagation()}
                    onDoubleClick={(event) => event.stopPropagation()}
                    onKeyDown={(event) => {
                      if (event.key === 'Enter') rename(tab.sid, event.currentTarget.value, true);
                      else if (event.key === 'Escape') rename(tab.sid, null, true);
                    }}
                    onBlur={(event) => rename(tab.sid, event.target.value)}
                  />
                </>
              ) : (
                <button role="tab" className="tab-main" aria-selected={tab.sid === active} tabIndex={tab.sid === active ? 0 : -1}>
                  <span className={tab.connected ? 'dot on' : 'dot'} />
                  <span className="tab-label" id={`tab-label-${tab.sid}`} title={t('tabs.renameHint')}>
                    {tab.label}
                  </span>
                </button>
              )}
              <button
                className="tab-close"
                title={t('tabs.close')}
                aria-label={t('tabs.close')}
                // Every close button reads the same: its description names the tab it closes.
                aria-describedby={renaming === tab.sid ? undefined : `tab-label-${tab.sid}`}
                onClick={(event) => {
                  event.stopPropagation();
                  void closeTab(tab);
                }}
              >
                ✕
              </button>
            </div>
          ))}
        </div>
        <span className="spacer" />
        {/* The home view's header has the same three under their names: there these leave the Tab order. */}
        <button className="icon-button" tabIndex={atHome} title={t('support.title')} aria-label={t('support.title')} onClick={() => setBugOpen(true)}>
          <IconBug />
        </button>
        <a className="icon-button" tabIndex={atHome} href={donationUrl} target="_blank" rel="noreferrer" title={t('home.donate')} aria-label={t('home.donate')}>
          <IconCup />
        </a>
        <button className="icon-button" tabIndex={atHome} title={t('toolbar.settings')} aria-label={t('toolbar.settings')} onClick={() => setSettingsAt('general')}>
          <IconSliders />
        </button>
      </nav>
      {restartNote && (
        <div className="restart-note" role="alert">
          <p>
            {t(`app.restart.${restartNote.restart}`)}
            {restartNote.panels.length > 0 && ` ${t('app.panelsClosed', { names: restartNote.panels.join(', ') })}`}
          </p>
          <button onClick={() => setRestartNote(null)}>{t('common.done')}</button>
        </div>
      )}
      <main className="app-body">
        {active === null && (
          <Home
            profiles={worlds}
            listError={worldsError}
            onConnectProfile={openWorld}
            onConnectCatalog={(game) => void connectGame(game)}
            onEditProfile={(world) => setEditor({ initial: world, existing: true, sid: null })}
            onNewProfile={(initial) => setEditor({ initial, existing: false, sid: null })}
            onCloneProfile={(world) => void cloneWorld(world)}
            onExportProfile={setExporting}
            onSyncProfile={setSyncing}
            onImportProfile={() => setImportOpen(true)}
            onOpenSettings={() => setSettingsAt('general')}
            onReportBug={() => setBugOpen(true)}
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
            speakLines={speakLines}
            themeKey={themeKey}
            onProfilesChanged={reloadWorlds}
            onEditWorld={() => editTabWorld(tab)}
            onSetUpPlugins={() => setSettingsAt('plugins')}
            onConnectedChange={setConnected}
          />
        ))}
      </main>
      {editor && (
        <WorldEditor
          key={editor.initial?.name ?? ''}
          initial={editor.initial}
          existing={editor.existing}
          sid={editor.sid}
          onSaved={reloadWorlds}
          onClose={() => {
            setEditor(null);
            // A new world may be stored even when a later step failed and the dialog was then cancelled.
            reloadWorlds();
          }}
        />
      )}
      {settingsAt && (
        <SettingsDialog
          settings={settings}
          readerSeen={readerSeen}
          initialTab={settingsAt}
          profileName={activeTab?.connected && activeTab.target.kind === 'profile' ? activeTab.target.name : null}
          sid={activeTab?.connected && activeTab.target.kind === 'profile' ? activeTab.sid : null}
          onProfilesChanged={reloadWorlds}
          onClose={() => setSettingsAt(null)}
          onSave={saveSettings}
        />
      )}
      {exporting && <ExportDialog profile={exporting} onClose={() => setExporting(null)} />}
      {importOpen && <ImportDialog onClose={() => setImportOpen(false)} onSaved={reloadWorlds} />}
      {syncing && (
        <SyncDialog
          target={syncing}
          family={linkFamily(syncing, worlds)}
          busyWorlds={[...new Set(tabs.flatMap((tab) => (tab.target.kind === 'profile' ? [tab.target.name] : [])))]}
          onClose={() => setSyncing(null)}
          onSaved={reloadWorlds}
        />
      )}
      {bugOpen && <BugReport world={activeTab?.connected ? activeTab.label : null} onClose={() => setBugOpen(false)} />}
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
