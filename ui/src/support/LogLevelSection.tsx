// The settings' choice of how much the log records, so a user can turn it up before reproducing
// a bug. The back end says whether the environment's filter governs this run instead.
import { useEffect, useState } from 'react';
import { invoke } from '../bridge/invoke';
import { t } from '../i18n/i18n';
import { SelectField } from '../worlds/fields';

// The environment variable whose filter replaces the settings' level for a whole run.
export const logFilterVariable = 'BRASK_LOG';

const levels = ['warn', 'info', 'debug'];

export function LogLevelSection({ value, onChange }: { value: string; onChange: (level: string) => void }) {
  // In charge until the back end says otherwise, and when it cannot say.
  const [ours, setOurs] = useState(true);
  useEffect(() => {
    invoke<boolean>('log_level_is_ours').then((answer) => setOurs(answer !== false), () => {});
  }, []);
  return (
    <section className="settings-section">
      <h3>{t('toolbar.diag')}</h3>
      <SelectField label={t('settings.logLevel')} value={value} disabled={!ours} onChange={onChange}
        options={levels.map((level) => ({ value: level, label: level }))} />
      {ours ? (
        <p className="hint">{t('settings.logLevelHint')}</p>
      ) : (
        <p className="hint log-env">
          {t('settings.logLevelEnv')} <code>{logFilterVariable}</code>
          {' for this run, so this control is not in charge of it.'}
        </p>
      )}
    </section>
  );
}
