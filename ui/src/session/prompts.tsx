// The questions a connection can need answered before it goes on, and the notice of a moved game.
import { useState, type MouseEvent } from 'react';
import { saveWorldKeys, storedWorld } from '../worlds/store';
import { t } from '../i18n/i18n';
import { Modal } from '../blocks/Modal';

export interface CertInfo {
  fingerprint: string;
  subject: string;
  issuer: string;
  expires: string;
  changed: boolean;
  reason: string;
}

export interface Drift {
  host: string;
  port: number;
  was_host: string;
  was_port: number;
  has_login: boolean;
}

// One click takes the whole fingerprint, ready to copy and compare.
function selectAll(event: MouseEvent<HTMLElement>) {
  const range = document.createRange();
  range.selectNodeContents(event.currentTarget);
  const selection = window.getSelection();
  selection?.removeAllRanges();
  selection?.addRange(range);
}

function Fingerprint({ text, old }: { text: string; old?: boolean }) {
  return (
    <code className={old ? 'fingerprint old' : 'fingerprint'} onClick={selectAll}>
      {text}
    </code>
  );
}

export interface CertDialogProps {
  world: string;
  info: CertInfo;
  previousPin?: string;
  onAccept: () => void;
  onDecline: () => void;
}

export function CertDialog({ world, info, previousPin, onAccept, onDecline }: CertDialogProps) {
  const changed = info.changed;
  const selfSigned = info.issuer !== '' && info.issuer === info.subject;
  return (
    <Modal
      name="cert"
      narrow
      title={changed ? t('tls.titleChanged', { name: world }) : t('tls.title')}
      onClose={onDecline}
      actions={
        <>
          <span className="spacer" />
          <button onClick={onDecline}>{t('tls.decline')}</button>
          <button className={changed ? 'danger' : 'primary'} onClick={onAccept}>
            {changed ? t('tls.acceptChanged') : t('tls.accept')}
          </button>
        </>
      }
    >
      {changed ? <p className="error">{t('tls.blurbChanged')}</p> : <p className="hint">{t('tls.blurb', { name: world })}</p>}
      <dl className="cert-facts">
        <dt>{t('tls.fingerprint')}</dt>
        <dd>
          <Fingerprint text={info.fingerprint} />
        </dd>
        {changed && previousPin && (
          <>
            <dt>{t('tls.previous')}</dt>
            <dd>
              <Fingerprint text={previousPin} old />
            </dd>
          </>
        )}
        {info.subject && (
          <>
            <dt>{t('tls.subject')}</dt>
            <dd>{info.subject}</dd>
          </>
        )}
        {info.issuer && (
          <>
            <dt>{t('tls.issuer')}</dt>
            <dd>
              {info.issuer}
              {selfSigned && <span className="hint"> {t('tls.selfSigned')}</span>}
            </dd>
          </>
        )}
        {info.expires && (
          <>
            <dt>{t('tls.expires')}</dt>
            <dd>{info.expires}</dd>
          </>
        )}
        {info.reason && (
          <>
            <dt>{t('tls.reason')}</dt>
            <dd className="hint">{info.reason}</dd>
          </>
        )}
      </dl>
      <p className="hint">{t('tls.compare')}</p>
    </Modal>
  );
}

export interface PlainTextPromptProps {
  name: string;
  port: number;
  onClose: () => void;
  onChangePort: () => void;
  onContinue: () => void;
}

export function PlainTextPrompt({ name, port, onClose, onChangePort, onContinue }: PlainTextPromptProps) {
  return (
    <Modal
      name="tls-plaintext"
      narrow
      title={t('tls.plainTitle', { port })}
      onClose={onClose}
      actions={
        <>
          <span className="spacer" />
          <button onClick={onChangePort}>{t('tls.plainChange')}</button>
          <button className="primary" onClick={onContinue}>
            {t('tls.plainContinue')}
          </button>
        </>
      }
    >
      <p className="hint">{t('tls.plainBlurb', { name })}</p>
      <p className="hint">{t('tls.plainContinueHint', { name })}</p>
    </Modal>
  );
}

export interface TlsNeededPromptProps {
  name: string;
  port: number;
  onClose: () => void;
  onContinue: () => void;
}

export function TlsNeededPrompt({ name, port, onClose, onContinue }: TlsNeededPromptProps) {
  return (
    <Modal
      name="tls-needed"
      narrow
      title={t('tls.needTitle', { port })}
      onClose={onClose}
      actions={
        <>
          <span className="spacer" />
          <button onClick={onClose}>{t('common.cancel')}</button>
          <button className="primary" onClick={onContinue}>
            {t('tls.needContinue')}
          </button>
        </>
      }
    >
      <p className="hint">{t('tls.needBlurb', { name })}</p>
      <p className="hint">{t('tls.needHint', { name })}</p>
    </Modal>
  );
}

export interface DriftNoticeProps {
  name: string;
  world: string;
  drift: Drift;
  onKeep: () => void;
  onDismiss: () => void;
  // Called after the new address was stored, or with false when the world had gone meanwhile.
  onUpdated: (saved: boolean) => void;
}

export function DriftNotice({ name, world, drift, onKeep, onDismiss, onUpdated }: DriftNoticeProps) {
  const [busy, setBusy] = useState(false);
  const update = async () => {
    setBusy(true);
    try {
      const current = await storedWorld(world);
      if (current) await saveWorldKeys({ ...current, host: drift.host, port: drift.port }, ['host', 'port']);
      onUpdated(current !== undefined);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Modal
      name="catalogue-drift"
      narrow
      title={t('drift.title', { name })}
      onClose={onDismiss}
      actions={
        <>
          <span className="spacer" />
          <button onClick={onKeep}>{t('drift.keep')}</button>
          <button className="primary" disabled={busy} onClick={() => void update()}>
            {t('drift.update')}
          </button>
        </>
      }
    >
      <p className="hint">
        {t('drift.body', { was: `${drift.was_host}:${drift.was_port}`, now: `${drift.host}:${drift.port}` })}
      </p>
      {drift.has_login && <p className="warn">{t('drift.login')}</p>}
    </Modal>
  );
}
