// The bug-report dialog. What it shows is everything that is sent: the header line, and the log
// preview, which goes to the back end as it was shown instead of being read again.
import { useEffect, useId, useState } from 'react';
import { errorMessage, invoke } from '../bridge/invoke';
import { Modal } from '../blocks/Modal';
import { t } from '../i18n/i18n';
import { SwitchRow, TextField } from '../worlds/fields';

const maxTitle = 200;
const maxBody = 20000;

interface DiagInfo {
  version: string;
  os: string;
}

export interface BugReportProps {
  // The active tab's label while it is connected.
  world: string | null;
  onClose: () => void;
}

export function BugReport({ world, onClose }: BugReportProps) {
  const [title, setTitle] = useState('');
  const [body, setBody] = useState('');
  const [diag, setDiag] = useState(true);
  const [log, setLog] = useState(false);
  const [header, setHeader] = useState('');
  const [preview, setPreview] = useState('');
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [filed, setFiled] = useState<string | null>(null);
  const bodyId = useId();

  useEffect(() => {
    let live = true;
    invoke<DiagInfo>('diag_info').then(
      (info) => {
        if (live) setHeader(`Brask ${info.version} · ${info.os}${world !== null ? ` · ${world}` : ''}`);
      },
      () => live && setHeader(''),
    );
    invoke<string>('log_tail').then(
      (text) => live && setPreview(typeof text === 'string' ? text : ''),
      () => live && setPreview(''),
    );
    return () => {
      live = false;
    };
  }, [world]);

  const send = () => {
    if (title.trim() === '') return setError(t('support.needTitle'));
    if (body.trim() === '') return setError(t('support.needBody'));
    setError(null);
    setSending(true);
    const shown = log ? preview : null;
    invoke<string>('report_bug', { title, body, diag, world, log, shownLog: shown })
      .then(setFiled, (e) => setError(errorMessage(e)))
      .finally(() => setSending(false));
  };

  if (filed !== null)
    return (
      <Modal
        name="report-bug"
        narrow
        title={t('support.title')}
        onClose={onClose}
        actions={
          <>
            <span className="spacer" />
            <button className="primary" onClick={onClose}>{t('support.done')}</button>
          </>
        }
      >
        <p className="report-filed">
          {t('support.filed')}{' '}
          <a href={filed} target="_blank" rel="noopener noreferrer">{filed}</a>
        </p>
      </Modal>
    );

  return (
    <Modal
      name="report-bug"
      narrow
      title={t('support.title')}
      onClose={sending ? undefined : onClose}
      actions={
        <>
          <span className="spacer" />
          <button disabled={sending} onClick={onClose}>{t('common.cancel')}</button>
          <button className="primary" disabled={sending} onClick={send}>
            {sending ? t('support.sending') : t('support.send')}
          </button>
        </>
      }
    >
      <p className="hint">{t('support.blurb')}</p>
      {error && <p className="error" role="alert">{error}</p>}
      <TextField label={t('support.subject')} value={title} onChange={setTitle} autoFocus maxLength={maxTitle}
        placeholder={t('support.subjectPlaceholder')} />
      <div className="field">
        <label htmlFor={bodyId}>{t('support.detail')}</label>
        <textarea id={bodyId} rows={8} maxLength={maxBody} value={body} placeholder={t('support.detailPlaceholder')}
          onChange={(event) => setBody(event.target.value)} />
      </div>
      {header !== '' && <SwitchRow label={t('support.diag')} name={`${t('support.diag')} ${header}`} hint={header} on={diag} onChange={setDiag} />}
      {preview !== '' && <SwitchRow label={t('support.debug')} on={log} onChange={setLog} />}
      {preview !== '' && log && <pre className="report-log">{preview}</pre>}
    </Modal>
  );
}
