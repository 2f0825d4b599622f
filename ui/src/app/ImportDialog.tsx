// Reads a world export, shows what it holds, and saves it as a new world under its own or another name.
import '../worlds/worlds.css';
import { useState } from 'react';
import { errorMessage, invoke } from '../bridge/invoke';
import { openFile } from '../bridge/dialogs';
import { t, tn } from '../i18n/i18n';
import { Modal } from '../blocks/Modal';
import { ErrorLine, TextField } from '../worlds/fields';
import { worldErrorText, worldFileFilter } from '../worlds/worlds';

export interface ImportPreview {
  name: string;
  host: string;
  port: number;
  taken: boolean;
  triggers: number;
  aliases: number;
  timers: number;
  disarmed: number;
}

export function ImportDialog({ onClose, onSaved }: { onClose: () => void; onSaved: (name: string) => void }) {
  const [path, setPath] = useState<string | null>(null);
  const [preview, setPreview] = useState<ImportPreview | null>(null);
  const [saveAs, setSaveAs] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const blocked = preview !== null && preview.taken && saveAs.trim() === '';

  const read = async () => {
    setError(null);
    let chosen: string | null;
    try {
      chosen = await openFile({ filters: worldFileFilter });
    } catch (failure) {
      return setError(worldErrorText(errorMessage(failure)));
    }
    if (typeof chosen !== 'string' || !chosen) return;
    setBusy(true);
    try {
      const found = await invoke<ImportPreview>('import_profile', { path: chosen, confirm: false, rename: null });
      setPath(chosen);
      setPreview(found);
      // The suffix is fixed English whatever the language.
      setSaveAs(found.taken ? `${found.name} (imported)` : '');
    } catch (failure) {
      setError(worldErrorText(errorMessage(failure)));
    } finally {
      setBusy(false);
    }
  };

  const importIt = async () => {
    if (!path) return;
    setError(null);
    setBusy(true);
    try {
      const rename = saveAs.trim() || null;
      const saved = await invoke<ImportPreview>('import_profile', { path, confirm: true, rename });
      onSaved(saved.name);
      onClose();
    } catch (failure) {
      setError(worldErrorText(errorMessage(failure)));
      setBusy(false);
    }
  };

  return (
    <Modal
      name="world-import"
      narrow
      title={t('world.importTitle')}
      onClose={busy ? undefined : onClose}
      actions={
        <>
          <span className="spacer" />
          <button disabled={busy} onClick={onClose}>{t('common.cancel')}</button>
          {preview ? (
            <button className="primary" disabled={busy || blocked} onClick={() => void importIt()}>
              {t('world.importIt')}
            </button>
          ) : (
            <button className="primary" disabled={busy} onClick={() => void read()}>
              {t('world.chooseFile')}
            </button>
          )}
        </>
      }
    >
      <ErrorLine text={error} />
      {preview ? (
        <>
          <p>
            <b>{preview.name}</b> — {preview.host}:{preview.port}
          </p>
          <p className="hint">
            {t('world.importCounts', {
              triggers: tn('world.importTriggers', preview.triggers),
              aliases: tn('world.importAliases', preview.aliases),
              timers: tn('world.importTimers', preview.timers),
            })}
          </p>
          {preview.disarmed > 0 && <p className="hint warn">{tn('world.importDisarmed', preview.disarmed)}</p>}
          <TextField label={t('world.saveAs')} value={saveAs} placeholder={preview.name} onChange={setSaveAs} />
          <ErrorLine text={blocked ? t('world.nameTaken', { name: preview.name }) : null} />
        </>
      ) : (
        <>
          <p className="hint">{t('world.importBlurb')}</p>
          <ul>
            <li>{t('world.importDisarm')}</li>
            <li>{t('world.importNoLogin')}</li>
          </ul>
        </>
      )}
    </Modal>
  );
}
