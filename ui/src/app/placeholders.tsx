// Stand-ins for the views that other parts of the page bring. Each says plainly that its view is not here yet,
// and takes the properties the shell will hand the real one.
import { Modal } from '../blocks/Modal';
import { t } from '../i18n/i18n';

export function BugReportPlaceholder({ onClose }: { onClose: () => void }) {
  return (
    <Modal
      name="bug-report"
      narrow
      title={t('support.title')}
      onClose={onClose}
      actions={
        <>
          <span className="spacer" />
          <button onClick={onClose}>{t('support.done')}</button>
        </>
      }
    >
      <p>The bug report is not part of this build yet.</p>
    </Modal>
  );
}
