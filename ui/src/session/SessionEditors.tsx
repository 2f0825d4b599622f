// The world's editors and the panes dialog, loaded when first opened.
import { lazy, Suspense } from 'react';
import type { Profile } from '../records/records';
import type { Editors } from './useEditors';

const RuleEditor = lazy(() => import('../rules/RuleEditor').then((m) => ({ default: m.RuleEditor })));
const TimerEditor = lazy(() => import('../timers/TimerEditor').then((m) => ({ default: m.TimerEditor })));
const MacroEditor = lazy(() => import('../macros/MacroEditor').then((m) => ({ default: m.MacroEditor })));
const VarsDialog = lazy(() => import('../vars/VarsDialog').then((m) => ({ default: m.VarsDialog })));
const PanesDialog = lazy(() => import('../panes/PanesDialog').then((m) => ({ default: m.PanesDialog })));

export interface SessionEditorsProps {
  sid: number;
  world: Profile | undefined;
  editors: Editors;
  sawPrompt: boolean;
  onProfilesChanged: () => void;
}

export function SessionEditors({ sid, world, editors, sawPrompt, onProfilesChanged }: SessionEditorsProps) {
  const { editor, panesOpen, triggerSeed, open } = editors;
  if (!world) return null;
  const close = () => open.close();
  return (
    <Suspense fallback={null}>
      {(editor === 'triggers' || editor === 'aliases') && (
        <RuleEditor
          sid={sid}
          profileName={world.name}
          kind={editor}
          seedPattern={editor === 'triggers' ? triggerSeed : null}
          sawPrompt={sawPrompt}
          onClose={close}
        />
      )}
      {editor === 'timers' && <TimerEditor sid={sid} profileName={world.name} onClose={close} />}
      {editor === 'macros' && (
        <MacroEditor
          sid={sid}
          profileName={world.name}
          onClose={() => {
            close();
            // The command line fires the chords of the world list, so it must hold the saved macros.
            onProfilesChanged();
          }}
        />
      )}
      {editor === 'vars' && <VarsDialog sid={sid} profileName={world.name} onClose={close} onSaved={onProfilesChanged} />}
      {panesOpen && <PanesDialog profileName={world.name} onClose={open.closePanes} onSaved={onProfilesChanged} />}
    </Suspense>
  );
}
