// The list editor of one kind of rule, over a store of the caller's own (a plugin's copies, or a world's
// override of them).
import type { Pane, Trigger } from '../rules/records';
import { RuleEditor, type RuleStore } from '../rules/RuleEditor';
import { TimerEditor } from '../timers/TimerEditor';
import { MacroEditor } from '../macros/MacroEditor';
import type { EditableKind } from './overrides';

export interface ListEditorProps {
  kind: EditableKind;
  store: RuleStore<unknown>;
  sid: number;
  profileName: string;
  panes?: Pane[];
  onClose: () => void;
}

export function ListEditor({ kind, store, sid, profileName, panes, onClose }: ListEditorProps) {
  if (kind === 'timers') return <TimerEditor sid={sid} profileName={profileName} store={store as never} onClose={onClose} />;
  if (kind === 'macros') return <MacroEditor sid={sid} profileName={profileName} store={store as never} onClose={onClose} />;
  return (
    <RuleEditor sid={sid} profileName={profileName} kind={kind} store={store as RuleStore<Trigger>} panes={panes} onClose={onClose} />
  );
}
