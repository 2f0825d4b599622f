// Where the rule editors and the variables and panes dialogs will open. Until they are part of the page
// this says so plainly, in the dialog frame they will use.
import { t } from '../i18n/i18n';
import { Modal } from '../blocks/Modal';

export type EditorKind = 'triggers' | 'aliases' | 'timers' | 'macros' | 'vars';

const titles: Record<EditorKind | 'panes', string> = {
  triggers: 'toolbar.triggers',
  aliases: 'toolbar.aliases',
  timers: 'toolbar.timers',
  macros: 'toolbar.macros',
  vars: 'toolbar.vars',
  panes: 'toolbar.panes',
};

export interface EditorPlaceholderProps {
  kind: EditorKind | 'panes';
  world: string;
  seed?: string | null;
  sawPrompt?: boolean;
  onClose: () => void;
}

export function EditorPlaceholder({ kind, world, seed, onClose }: EditorPlaceholderProps) {
  return (
    <Modal
      name={`editor-${kind}`}
      narrow
      title={`${t(titles[kind])}: ${world}`}
      onClose={onClose}
      actions={
        <>
          <span className="spacer" />
          <button onClick={onClose}>{t('common.done')}</button>
        </>
      }
    >
      <p className="hint">This editor is not part of this build yet.</p>
      {seed && <pre className="editor-seed">{seed}</pre>}
    </Modal>
  );
}
