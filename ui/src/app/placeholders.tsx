// Stand-ins for the views that other parts of the page bring. Each says plainly that its view is not here yet,
// and takes the properties the shell will hand the real one.
import type { Profile, Settings } from '../records/records';
import { Modal } from '../blocks/Modal';
import { t } from '../i18n/i18n';
import type { Target } from './tabs';

export interface SessionViewProps {
  sid: number;
  target: Target;
  name: string;
  layoutKey: string;
  active: boolean;
  worlds: Profile[];
  settings: Settings;
  themeKey: string;
  onWorldsChanged: () => void;
  onEditWorld: () => void;
  onConnectedChange: (sid: number, connected: boolean) => void;
}

export function SessionView({ name, active }: SessionViewProps) {
  return (
    <div className="empty-state" hidden={!active}>
      <p>The session view for {name} is not part of this build yet.</p>
    </div>
  );
}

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
