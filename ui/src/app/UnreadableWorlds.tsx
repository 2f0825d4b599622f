// The world files the store could not read, named on Home with the reader's words (file, line and column), so a
// world broken by one hand edit is never silently missing. Each file that a world name gives can be deleted.
import { useEffect, useState } from 'react';
import { errorMessage, invoke } from '../bridge/invoke';
import { t } from '../i18n/i18n';
import { confirmAction } from '../blocks/native';

export interface UnreadableWorld {
  file: string;
  error: string;
  // The name delete_profile removes the file by; null when no world name gives this file name.
  name: string | null;
}

// Asked again whenever `worlds` (the shell's world list) changes, and after a delete here.
export function UnreadableWorlds({ worlds }: { worlds: unknown }) {
  const [files, setFiles] = useState<UnreadableWorld[]>([]);
  const [asked, setAsked] = useState(0);
  const [failure, setFailure] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    invoke<UnreadableWorld[]>('unreadable_profiles').then(
      // Anything but a list (a stand-in bridge that answers null) names nothing.
      (list) => live && setFiles(Array.isArray(list) ? list : []),
      () => live && setFiles([]),
    );
    return () => {
      live = false;
    };
  }, [worlds, asked]);

  const remove = async (file: UnreadableWorld) => {
    if (file.name === null) return;
    setFailure(null);
    try {
      if (!(await confirmAction(t('home.unreadableConfirm', { file: file.file, name: file.name })))) return;
      await invoke('delete_profile', { name: file.name });
    } catch (error) {
      setFailure(errorMessage(error));
    }
    setAsked((n) => n + 1);
  };

  if (files.length === 0 && !failure) return null;
  return (
    <section className="unreadable-worlds">
      <p className="error">{t('home.unreadable')}</p>
      <ul className="unreadable-list">
        {files.map((file) => (
          <li key={file.file} className="unreadable-row">
            <div className="world-main">
              <span className="unreadable-file">{file.file}</span>
              <span className="unreadable-error">{file.error}</span>
            </div>
            {file.name !== null && (
              <div className="row-actions">
                <button className="danger" onClick={() => void remove(file)}>
                  {t('profile.delete')}
                </button>
              </div>
            )}
          </li>
        ))}
      </ul>
      {failure && (
        <p className="error-line" role="alert">
          {failure}
        </p>
      )}
    </section>
  );
}
