// The world dialog: creates, edits, renames and deletes one world. A stored login is reached only through the
// credential commands and never shown.
import '../worlds/worlds.css';
import { useEffect, useId, useRef, useState } from 'react';
import { errorMessage, invoke } from '../bridge/invoke';
import { t } from '../i18n/i18n';
import { Modal } from '../blocks/Modal';
import { BusyButton } from '../blocks/BusyButton';
import { useTiedRefusal, type Refusal } from '../blocks/refusal';
import { PaletteEditor } from '../blocks/PaletteEditor';
import { confirmAction } from '../blocks/native';
import { defaultPalette, defaultWorld } from '../blocks/defaults';
import type { Palette, Profile, Settings } from '../records/records';
import { ErrorLine, SelectField, SwitchRow, TextField, ThemeChoice } from '../worlds/fields';
import { linkFamily, mergeOwnFields, readPort, worldErrorText } from '../worlds/worlds';
import { listWorlds, saveWorld, saveWorldKeys, storedWorld } from '../worlds/store';

export interface WorldEditorProps {
  initial: Profile | null;
  existing: boolean;
  sid: number | null;
  onClose: () => void;
  onSaved: () => void;
}

// The fields this dialog owns; every other key of a stored world is left as the store has it.
export const editorFields = [
  'name', 'host', 'port', 'tls', 'tls_pin', 'auto_login', 'login_commands', 'log_session', 'log_timestamps',
  'prompt_marks', 'encoding', 'auto_reconnect', 'reconnect_login', 'palette', 'theme',
] as const satisfies readonly (keyof Profile)[];

// The inputs a refusal can name; any other refusal (a command's failure) names Save.
const fieldOf = {
  name: '[data-field=name]',
  host: '[data-field=host]',
  port: '[data-field=port]',
  login: '[data-field=login]',
  password: '[data-field=password]',
  clearCreds: '[data-field=clear-creds]',
  delete: '[data-field=delete]',
};

export function encodingKey(label: string): string {
  return label === 'gb18030' ? 'encoding.GB18030' : `encoding.${label}`;
}

interface Form {
  name: string;
  host: string;
  port: string;
  tls: boolean;
  tls_pin: string;
  auto_login: boolean;
  login_commands: string;
  log_session: boolean;
  log_timestamps: boolean;
  prompt_marks: boolean;
  encoding: string | null;
  auto_reconnect: boolean;
  reconnect_login: boolean;
  theme: string | null;
  paletteOn: boolean;
  palette: Palette | null;
}

function formOf(initial: Profile | null): Form {
  return {
    name: initial?.name ?? '',
    host: initial?.host ?? '',
    port: initial ? String(initial.port) : '4000',
    tls: initial?.tls ?? false,
    tls_pin: initial?.tls_pin ?? '',
    auto_login: initial?.auto_login ?? false,
    login_commands: initial?.login_commands ?? '',
    log_session: initial?.log_session ?? false,
    log_timestamps: initial?.log_timestamps ?? false,
    prompt_marks: initial?.prompt_marks ?? true,
    encoding: initial?.encoding ?? null,
    auto_reconnect: initial?.auto_reconnect ?? true,
    reconnect_login: initial?.reconnect_login ?? false,
    theme: initial?.theme ?? null,
    paletteOn: Boolean(initial?.palette),
    palette: initial?.palette ?? null,
  };
}

export function WorldEditor({ initial, existing, sid, onClose, onSaved }: WorldEditorProps) {
  const [form, setForm] = useState(() => formOf(initial));
  const [login, setLogin] = useState('');
  const [password, setPassword] = useState('');
  const [credsStored, setCredsStored] = useState(false);
  // The keychain's own text when it could not say whether a login is stored.
  const [credsError, setCredsError] = useState<string | null>(null);
  const [encodings, setEncodings] = useState<string[]>([]);
  const [settings, setSettings] = useState<Pick<Settings, 'palette' | 'theme'> | null>(null);
  // The refusal of the last try and how many tries were refused: each one puts the focus on what it names.
  const [error, setRefusal] = useState<Refusal | null>(null);
  const [attempt, setAttempt] = useState(0);
  const [busy, setBusy] = useState(false);
  const errorId = useId();
  const saveButton = useRef<HTMLButtonElement>(null);
  useTiedRefusal(error, attempt, errorId, saveButton);
  const setError = (text: string | null, field: string | null = null) => {
    setRefusal(text === null ? null : { text, field });
    if (text !== null) setAttempt((n) => n + 1);
  };
  // The stored world this dialog edits; a new world becomes one once it is stored, so a retry after a failed
  // login step neither trips the taken-name check nor stores it twice.
  const [origin, setOrigin] = useState<string | null>(existing && initial ? initial.name : null);

  useEffect(() => {
    invoke<string[]>('list_encodings').then(
      (list) => setEncodings(Array.isArray(list) ? list : []),
      () => setEncodings([]),
    );
  }, []);
  useEffect(() => {
    if (!existing || !initial) return;
    invoke<boolean>('credential_status', { name: initial.name }).then(
      (stored) => {
        setCredsStored(stored === true);
        setCredsError(null);
      },
      (failure) => {
        setCredsStored(false);
        setCredsError(errorMessage(failure));
      },
    );
  }, [existing, initial]);
  useEffect(() => {
    invoke<Settings>('get_settings').then(
      (s) => s && setSettings({ palette: s.palette, theme: s.theme }),
      () => {},
    );
  }, [initial]);

  const globalPalette = settings?.palette ?? defaultPalette();
  const shownPalette = form.palette ?? globalPalette;
  const set = <K extends keyof Form>(key: K, value: Form[K]) => setForm((f) => ({ ...f, [key]: value }));

  // The record as this dialog would store it, over a given base.
  const record = (base: Profile, port: number): Profile => ({
    ...base,
    name: form.name.trim(),
    host: form.host.trim(),
    port,
    tls: form.tls,
    tls_pin: form.tls_pin,
    auto_login: form.auto_login,
    login_commands: form.login_commands,
    log_session: form.log_session,
    log_timestamps: form.log_timestamps,
    prompt_marks: form.prompt_marks,
    encoding: form.encoding,
    auto_reconnect: form.auto_reconnect,
    reconnect_login: form.reconnect_login,
    palette: form.paletteOn ? shownPalette : null,
    theme: form.theme,
  });

  const save = async () => {
    setError(null);
    const name = form.name.trim();
    if (!name) return setError(t('profile.errName'), fieldOf.name);
    if (!form.host.trim()) return setError(t('profile.errHost'), fieldOf.host);
    const port = readPort(form.port);
    if (port === null) return setError(t('profile.errPort'), fieldOf.port);
    // Sending one half empty would delete that half of the stored login, and automatic login would stop.
    if (credsStored && (login === '') !== (password === ''))
      return setError(t('profile.errCredsBoth'), login === '' ? fieldOf.login : fieldOf.password);
    setBusy(true);
    try {
      const renaming = origin !== null && origin !== name;
      if ((origin === null || renaming) && (await storedWorld(name))) {
        setError(t('world.nameTaken', { name }), fieldOf.name);
        return;
      }
      const page = record({ ...defaultWorld(), ...initial }, port);
      if (renaming) {
        // The back end refuses while a tab of the world is open, and moves its login, data and map.
        const stored = await storedWorld(origin);
        const profile = stored ? mergeOwnFields({ ...defaultWorld(), ...stored }, page, editorFields) : page;
        await invoke('rename_profile', { from: origin, profile });
      } else if (origin !== null) {
        await saveWorldKeys(page, editorFields.filter((key) => key !== 'name'));
      } else {
        await saveWorld(page);
      }
      setOrigin(name);
      if (login !== '' || password !== '') {
        await invoke('set_credentials', { name, username: login, password });
      }
      if (sid !== null) await invoke('set_encoding', { sid, name: form.encoding }).catch(() => {});
      onSaved();
      onClose();
    } catch (failure) {
      setError(worldErrorText(errorMessage(failure)));
    } finally {
      setBusy(false);
    }
  };

  const clearCreds = async () => {
    if (!origin) return;
    setError(null);
    setBusy(true);
    try {
      await invoke('set_credentials', { name: origin, username: '', password: '' });
    } catch (failure) {
      setError(errorMessage(failure), fieldOf.clearCreds);
      setBusy(false);
      return;
    }
    const stored = await invoke<boolean>('credential_status', { name: origin }).catch(() => false);
    setCredsStored(stored === true);
    setLogin('');
    setPassword('');
    setBusy(false);
  };

  const remove = async () => {
    if (!origin) return;
    setError(null);
    setBusy(true);
    try {
      const worlds = await listWorlds().catch(() => [] as Profile[]);
      const self = worlds.find((w) => w.name === origin) ?? initial;
      const linked = self ? linkFamily(self, worlds).length > 0 : false;
      const text = t(linked ? 'profile.deleteConfirmLinked' : 'profile.deleteConfirm', { name: origin });
      if (!(await confirmAction(text))) return;
      await invoke('delete_profile', { name: origin });
      onSaved();
      onClose();
    } catch (failure) {
      setError(errorMessage(failure), fieldOf.delete);
    } finally {
      setBusy(false);
    }
  };

  const offered = form.encoding && !encodings.includes(form.encoding) ? [...encodings, form.encoding] : encodings;
  const settingsTheme = settings?.theme || 'dark';

  return (
    <Modal
      name="profile"
      title={t(existing ? 'profile.editWorld' : 'profile.newWorld')}
      onClose={busy ? undefined : onClose}
      status={error && <ErrorLine id={errorId} text={error.text} />}
      actions={
        <>
          {origin !== null && existing && (
            <BusyButton className="danger" busy={busy} data-field="delete" onClick={() => void remove()}>
              {t('profile.delete')}
            </BusyButton>
          )}
          <span className="spacer" />
          <button onClick={onClose}>{t('common.cancel')}</button>
          <BusyButton ref={saveButton} className="primary" busy={busy} onClick={() => void save()}>
            {t('common.save')}
          </BusyButton>
        </>
      }
    >
      <div className="form world-form">
        <div className="field-row">
          <TextField label={t('common.name')} value={form.name} placeholder="Aardwolf" autoFocus field="name"
            onChange={(v) => set('name', v)} />
          <TextField label={t('profile.host')} value={form.host} placeholder="aardmud.org" field="host"
            onChange={(v) => set('host', v)} />
          <TextField className="port" label={t('profile.port')} value={form.port} field="port" onChange={(v) => set('port', v)} />
        </div>
        <SwitchRow label={t('tls.use')} hint={t('tls.useHint')} on={form.tls} onChange={(v) => set('tls', v)} />
        {form.tls && form.tls_pin && (
          <p className="pin-line">
            {t('tls.pinned')}: <code>{form.tls_pin}</code>{' '}
            <button onClick={() => set('tls_pin', '')}>{t('tls.forget')}</button>
          </p>
        )}
        <SwitchRow label={t('profile.autoLogin')} on={form.auto_login} onChange={(v) => set('auto_login', v)} />
        <fieldset>
          <legend>
            {t('profile.credentials')}
            {existing && !credsError && (
              <span className="hint"> ({t(credsStored ? 'profile.credsSaved' : 'profile.credsNone')})</span>
            )}
          </legend>
          <div className="field-row">
            <TextField label={t('profile.loginName')} value={login} onChange={setLogin} field="login"
              placeholder={credsStored ? t('profile.leaveBlank') : undefined} />
            <TextField label={t('profile.password')} type="password" value={password} onChange={setPassword} field="password"
              placeholder={credsStored ? t('profile.leaveBlank') : undefined} />
          </div>
          <p className="hint">{t('profile.credsHint')}</p>
          <ErrorLine text={credsError} />
          {existing && credsStored && (
            <BusyButton busy={busy} data-field="clear-creds" onClick={() => void clearCreds()}>
              {t('profile.clearCreds')}
            </BusyButton>
          )}
        </fieldset>
        <AfterLogin value={form.login_commands} onChange={(v) => set('login_commands', v)} />
        <fieldset>
          <legend>{t('profile.logLegend')}</legend>
          <SwitchRow label={t('profile.logSession')} hint={t('profile.logSessionHint')} on={form.log_session}
            onChange={(v) => set('log_session', v)} />
          {form.log_session && (
            <SwitchRow label={t('profile.logStamps')} on={form.log_timestamps} onChange={(v) => set('log_timestamps', v)} />
          )}
        </fieldset>
        <fieldset>
          <legend>{t('profile.promptLegend')}</legend>
          <SwitchRow label={t('profile.promptMarks')} hint={t('profile.promptMarksHint')} on={form.prompt_marks}
            onChange={(v) => set('prompt_marks', v)} />
        </fieldset>
        <fieldset>
          <legend>{t('profile.reconnectLegend')}</legend>
          <SwitchRow label={t('profile.autoReconnect')} hint={t('profile.autoReconnectHint')} on={form.auto_reconnect}
            onChange={(v) => set('auto_reconnect', v)} />
          {form.auto_reconnect && form.auto_login && (
            <SwitchRow label={t('profile.reconnectLogin')} hint={t('profile.reconnectLoginHint')}
              on={form.reconnect_login} onChange={(v) => set('reconnect_login', v)} />
          )}
        </fieldset>
        <fieldset>
          <legend>{t('profile.encodingLegend')}</legend>
          <SelectField
            label={t('profile.encoding')}
            value={form.encoding ?? ''}
            onChange={(v) => set('encoding', v === '' ? null : v)}
            options={[
              { value: '', label: t('profile.encodingAuto') },
              ...offered.map((label) => ({ value: label, label: t(encodingKey(label)) })),
            ]}
          />
          <p className="hint">{t('profile.encodingHint')}</p>
        </fieldset>
        <fieldset>
          <legend>{t('settings.theme')}</legend>
          <SwitchRow label={t('profile.overrideTheme')} on={form.theme !== null}
            onChange={(v) => set('theme', v ? settingsTheme : null)} />
          {form.theme !== null && (
            <>
              <ThemeChoice value={form.theme} onChange={(id) => set('theme', id)} />
              <p className="hint">{t('profile.overrideThemeHint')}</p>
            </>
          )}
        </fieldset>
        <fieldset>
          <legend>{t('settings.colours')}</legend>
          <SwitchRow label={t('profile.overridePalette')} on={form.paletteOn}
            onChange={(v) => setForm((f) => ({ ...f, paletteOn: v, palette: f.palette ?? (v ? globalPalette : null) }))} />
          {form.paletteOn && (
            <>
              <p className="hint">{t('profile.overrideHint')}</p>
              <PaletteEditor palette={shownPalette} onChange={(p) => set('palette', p)} />
              <button onClick={() => set('palette', structuredClone(globalPalette))}>{t('profile.resetGlobal')}</button>
            </>
          )}
        </fieldset>
      </div>
    </Modal>
  );
}

function AfterLogin({ value, onChange }: { value: string; onChange: (value: string) => void }) {
  return (
    <div className="field">
      <label htmlFor="world-after-login">
        {t('profile.afterLogin')} — <span className="hint">{t('profile.afterLoginHint')}</span>
      </label>
      <textarea id="world-after-login" className="mono" rows={4} spellCheck={false} value={value}
        placeholder={'e.g.\n1\nlook'} onChange={(event) => onChange(event.target.value)} />
    </div>
  );
}
