// The settings dialog: a copy of the application settings, saved only by Save, and while a connected world tab
// is selected a few settings of that world, saved at once.
import '../worlds/worlds.css';
import { lazy, Suspense, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { errorMessage, invoke } from '../bridge/invoke';
import { listLocales, t } from '../i18n/i18n';
import { Modal } from '../blocks/Modal';
import { ActionSlotContext, type ActionSlot } from '../blocks/actionSlot';
import { PaletteEditor } from '../blocks/PaletteEditor';
import { defaultPalette, defaultSettings } from '../blocks/defaults';
import type { Profile, Settings } from '../records/records';
import { ErrorLine, SelectField, SwitchRow, ThemeChoice } from '../worlds/fields';
import { fontOptions } from '../worlds/fonts';
import { LogLevelSection } from '../support/LogLevelSection';
import { saveWorldKeys, storedWorld } from '../worlds/store';

// The plugin views carry the code editors: loaded when the Plugins tab is first opened.
const PluginsTab = lazy(() => import('../plugins/PluginsTab').then((m) => ({ default: m.PluginsTab })));

export interface SettingsDialogProps {
  settings: Settings;
  // Whether a screen reader is at work: where the player has not chosen, new lines are spoken then.
  readerSeen?: boolean;
  profileName: string | null;
  sid: number | null;
  onProfilesChanged: () => void;
  onClose: () => void;
  // Resolves once the settings are stored; rejects with the back end's text.
  onSave: (settings: Settings) => Promise<void>;
  // The tab it opens at; a Profile tab only while a world tab is connected, else General.
  initialTab?: SettingsTab;
}

export type SettingsTab = 'general' | 'appearance' | 'plugins' | 'input' | 'community';
type TabId = SettingsTab;
const globalTabs: readonly TabId[] = ['general', 'appearance'];

// The world fields the Profile tabs own.
const profileFields = ['disabled_plugins', 'approved_plugins', 'input'] as const;

// Empty, 0 or not a number puts the default; any other number is taken as typed, for the store to judge.
export function readSetting(text: string, fallback: number): number {
  const value = text.trim() === '' ? NaN : Number(text);
  return Number.isNaN(value) || value === 0 ? fallback : value;
}

function NumberField(props: {
  label: string;
  value: number;
  fallback: number;
  min: number;
  max: number;
  step?: number;
  onChange: (value: number) => void;
}) {
  const [text, setText] = useState(String(props.value));
  // Follows the copy when it changes from elsewhere (a reset), but keeps what is being typed.
  useEffect(() => {
    setText((current) => (readSetting(current, props.fallback) === props.value ? current : String(props.value)));
  }, [props.value, props.fallback]);
  const id = `setting-${props.label.replace(/\W+/g, '-')}`;
  return (
    <div className="field">
      <label htmlFor={id}>{props.label}</label>
      <input
        id={id}
        type="number"
        min={props.min}
        max={props.max}
        step={props.step}
        value={text}
        onChange={(event) => {
          setText(event.target.value);
          props.onChange(readSetting(event.target.value, props.fallback));
        }}
      />
    </div>
  );
}

function Section({ title, extra, children }: { title: string; extra?: ReactNode; children: ReactNode }) {
  return (
    <section className="settings-section">
      <h3>
        {title}
        {extra}
      </h3>
      {children}
    </section>
  );
}

function CharField({ label, value, onChange }: { label: string; value: string; onChange: (c: string) => void }) {
  const id = `setting-${label.replace(/\W+/g, '-')}`;
  return (
    <div className="field char-field">
      <label htmlFor={id}>{label}</label>
      <input
        id={id}
        value={value}
        spellCheck={false}
        onChange={(event) => {
          // One character: a typed one replaces the old; an emptied field changes nothing.
          const next = [...event.target.value].find((c) => c !== value);
          if (next) onChange(next);
        }}
      />
    </div>
  );
}

export function SettingsDialog({ settings, readerSeen = false, profileName, sid, onProfilesChanged, onClose, onSave, initialTab }: SettingsDialogProps) {
  const withProfile = profileName !== null && sid !== null;
  const [copy, setCopy] = useState<Settings>(() => structuredClone(settings));
  const [tab, setTab] = useState<TabId>(() =>
    initialTab && (withProfile || globalTabs.includes(initialTab)) ? initialTab : 'general');
  const [world, setWorld] = useState<Profile | null>(null);
  const [worldError, setWorldError] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  // While a set-up page of the Plugins tab is shown, its Cancel and Save stand in the button row alone.
  const [slotTarget, setSlotTarget] = useState<HTMLElement | null>(null);
  const [lent, setLent] = useState(false);
  const slot: ActionSlot = useMemo(() => ({ target: slotTarget, claim: setLent }), [slotTarget]);
  const worldRef = useRef<Profile | null>(null);
  const queue = useRef<Promise<unknown>>(Promise.resolve());
  // A settings file that could not be read: the defaults are in use, and the next save keeps the old file.
  const [unreadable, setUnreadable] = useState<{ error: string; kept: string } | null>(null);

  useEffect(() => {
    let live = true;
    invoke<{ error: string; kept: string } | null>('settings_problem').then(
      (problem) => live && setUnreadable(problem),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (!withProfile) return;
    storedWorld(profileName).then(
      (stored) => {
        const found = stored ?? null;
        worldRef.current = found;
        setWorld(found);
      },
      () => {},
    );
  }, [withProfile, profileName]);

  const set = <K extends keyof Settings>(key: K, value: Settings[K]) => setCopy((c) => ({ ...c, [key]: value }));

  // The world save of the Profile tabs: only this dialog's fields reach the stored record. Saves take turns.
  const saveProfile = (changed: Profile): Promise<boolean> => {
    const before = worldRef.current;
    worldRef.current = changed;
    setWorld(changed);
    setWorldError(null);
    const run = queue.current.then(async () => {
      try {
        await saveWorldKeys(changed, profileFields);
        onProfilesChanged();
        return true;
      } catch (failure) {
        // A failed save puts the dialog back to the world as it was.
        worldRef.current = before;
        setWorld(before);
        setWorldError(errorMessage(failure));
        return false;
      }
    });
    queue.current = run;
    return run;
  };

  const changeInput = async (input: Profile['input']) => {
    const current = worldRef.current;
    if (!current || sid === null) return;
    // The session runs only what is stored.
    if (await saveProfile({ ...current, input })) {
      await invoke('set_input_config', { sid, cfg: input }).catch(() => {});
    }
  };

  const save = async () => {
    setError(null);
    setSaving(true);
    try {
      await onSave(copy);
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setSaving(false);
    }
  };

  const tabButton = (id: TabId, key: string) => (
    <button key={id} className={tab === id ? 'modal-tab active' : 'modal-tab'} aria-pressed={tab === id}
      onClick={() => setTab(id)}>
      {t(key)}
    </button>
  );

  const fonts = fontOptions(copy.font_family, { fontDefault: t('settings.fontDefault'), fontCurrent: t('settings.fontCurrent') });

  return (
    <Modal
      name="settings"
      title={t('settings.title')}
      onClose={saving ? undefined : onClose}
      head={<p className="hint modal-intro">{t('settings.intro')}</p>}
      tabs={
        <>
          <span className="tab-group">{t('settings.groupGlobal')}</span>
          {tabButton('general', 'settings.tabGeneral')}
          {tabButton('appearance', 'settings.tabAppearance')}
          {withProfile && (
            <>
              <span className="tab-group">{t('settings.groupProfile')}</span>
              {tabButton('plugins', 'settings.tabPlugins')}
              {tabButton('input', 'settings.tabInput')}
              {tabButton('community', 'settings.tabCommunity')}
            </>
          )}
        </>
      }
      actions={
        <>
          {!lent && (
            <>
              <button disabled={saving} onClick={() => setCopy(defaultSettings())}>{t('settings.resetAll')}</button>
              <span className="spacer" />
              <button disabled={saving} onClick={onClose}>{t('common.cancel')}</button>
              <button className="primary" disabled={saving} onClick={() => void save()}>
                {t('common.save')}
              </button>
            </>
          )}
          <span className="action-slot" ref={setSlotTarget} />
        </>
      }
    >
      <ErrorLine text={error} />
      {unreadable && (
        <p className="hint warn settings-unreadable">{t('settings.unreadable', { error: unreadable.error, kept: unreadable.kept })}</p>
      )}
      {tab === 'general' && (
        <>
          <Section title={t('settings.language')}>
            <SelectField
              label={t('settings.language')}
              value={copy.language}
              onChange={(v) => set('language', v)}
              options={[{ value: '', label: t('settings.langSystem') }, ...listLocales().map((l) => ({ value: l.code, label: l.name }))]}
            />
          </Section>
          <Section title={t('settings.input')}>
            <SwitchRow label={t('settings.keepCommand')} on={copy.keep_command} onChange={(v) => set('keep_command', v)} />
            <NumberField label={t('settings.stackCap')} value={copy.stack_cap} fallback={100} min={1} max={10000}
              step={10} onChange={(v) => set('stack_cap', v)} />
            <NumberField label={t('settings.speedwalkCap')} value={copy.speedwalk_cap} fallback={300} min={1}
              max={10000} step={50} onChange={(v) => set('speedwalk_cap', v)} />
            <p className="hint">{t('settings.capsHint')}</p>
          </Section>
          <Section title={t('settings.panels')}>
            <SwitchRow label={t('settings.noAutoDock')} on={copy.no_auto_dock} onChange={(v) => set('no_auto_dock', v)} />
          </Section>
          <Section title={t('settings.screenReader')}>
            <SwitchRow label={t('settings.speakLines')} hint={t('settings.speakLinesHint')}
              on={copy.speak_lines ?? readerSeen} onChange={(v) => set('speak_lines', v)} />
          </Section>
          <Section title={t('settings.scrollback')}>
            <NumberField label={t('settings.scrollbackLines')} value={copy.scrollback_lines} fallback={10000}
              min={500} max={200000} step={500} onChange={(v) => set('scrollback_lines', v)} />
            <p className="hint">{t('settings.scrollbackHint')}</p>
          </Section>
          <LogLevelSection value={copy.log_level} onChange={(v) => set('log_level', v)} />
        </>
      )}
      {tab === 'appearance' && (
        <>
          <Section title={t('settings.display')}>
            <ThemeChoice value={copy.theme} onChange={(id) => set('theme', id)} />
            <p className="hint">{t('settings.themeHint')}</p>
            <SelectField label={t('settings.font')} value={copy.font_family} onChange={(v) => set('font_family', v)}
              options={fonts} />
            <NumberField label={t('settings.fontSize')} value={copy.font_size} fallback={14} min={8} max={40}
              onChange={(v) => set('font_size', v)} />
          </Section>
          <Section
            title={t('settings.colours')}
            extra={<button className="heading-button" onClick={() => set('palette', defaultPalette())}>{t('settings.resetColours')}</button>}
          >
            <p className="hint">{t('settings.coloursHint')}</p>
            <SwitchRow label={t('settings.boldBright')} hint={t('settings.boldBrightHint')} on={copy.bold_is_bright}
              onChange={(v) => set('bold_is_bright', v)} />
            <PaletteEditor palette={copy.palette} onChange={(p) => set('palette', p)} />
          </Section>
        </>
      )}
      {withProfile && tab !== 'general' && tab !== 'appearance' && <ErrorLine text={worldError} />}
      {withProfile && tab === 'plugins' && (
        <Suspense fallback={null}>
          <ActionSlotContext.Provider value={slot}>
            <PluginsTab world={world} profileName={profileName} sid={sid} onSaveWorld={saveProfile} onProfilesChanged={onProfilesChanged} />
          </ActionSlotContext.Provider>
        </Suspense>
      )}
      {withProfile && tab === 'input' && world && (
        <>
          <Section title={t('settings.stacking')}>
            <SwitchRow label={t('settings.stackingHint')} on={world.input.stack_char !== ''}
              onChange={(v) => void changeInput({ ...world.input, stack_char: v ? ';' : '' })} />
            {world.input.stack_char !== '' && (
              <CharField label={t('settings.stackChar')} value={world.input.stack_char}
                onChange={(c) => void changeInput({ ...world.input, stack_char: c })} />
            )}
          </Section>
          <Section title={t('settings.speedwalk')}>
            <SwitchRow label={t('settings.speedwalkHint')} on={world.input.speedwalk_prefix !== ''}
              onChange={(v) => void changeInput({ ...world.input, speedwalk_prefix: v ? '.' : '' })} />
            {world.input.speedwalk_prefix !== '' && (
              <CharField label={t('settings.swPrefix')} value={world.input.speedwalk_prefix}
                onChange={(c) => void changeInput({ ...world.input, speedwalk_prefix: c })} />
            )}
          </Section>
        </>
      )}
      {withProfile && tab === 'community' && (
        <Section title={t('settings.tabCommunity')}>
          <p>{t('settings.communityNotYet')}</p>
        </Section>
      )}
    </Modal>
  );
}
