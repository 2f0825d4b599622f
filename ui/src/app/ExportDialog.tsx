// Writes one world to a file the user picks.
import '../worlds/worlds.css';
import { useState } from 'react';
import { errorMessage, invoke } from '../bridge/invoke';
import { saveFile } from '../bridge/dialogs';
import { t } from '../i18n/i18n';
import { Modal } from '../blocks/Modal';
import type { Profile } from '../records/records';
import { ErrorLine, SwitchRow } from '../worlds/fields';
import { exportFileName, worldFileFilter } from '../worlds/worlds';

export function ExportDialog({ profile, onClose }: { profile: Profile; onClose: () => void }) {
  const [includeLogin, setIncludeLogin] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [written, setWritten] = useState<string | null>(null);

  const choose = async () => {
    setError(null);
    let path: string | null;
    try {
      path = await saveFile({ defaultPath: exportFileName(profile.name), filters: worldFileFilter });
    } catch (failure) {
      return setError(errorMessage(failure));
    }
    if (!path) return;
    setBusy(true);
    try {
      await invoke('export_profile', { name: profile.name, path, includeLogin });
      setWritten(path);
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal
      name="world-export"
      narrow
      title={t('world.exportTitle', { name: profile.name })}
      onClose={busy ? undefined : onClose}
      actions={
        written ? (
          <>
            <span className="spacer" />
            <button className="primary" onClick={onClose}>{t('support.done')}</button>
          </>
        ) : (
          <>
            <span className="spacer" />
            <button disabled={busy} onClick={onClose}>{t('common.cancel')}</button>
            <button className="primary" disabled={busy} onClick={() => void choose()}>
              {t('world.chooseFile')}
            </button>
          </>
        )
      }
    >
      <ErrorLine text={error} />
      {written ? (
        <p>
          {t('world.exported')} <code>{written}</code>
        </p>
      ) : (
        <>
          <p className="hint">{t('world.exportBlurb')}</p>
          <ul>
            <li>{t('world.exportCarries')}</li>
            <li>{t('world.exportOmits')}</li>
          </ul>
          <SwitchRow label={t('world.includeLogin')} hint={t('world.includeLoginHint')} on={includeLogin}
            onChange={setIncludeLogin} />
        </>
      )}
    </Modal>
  );
}
