// Which editor or dialog of the world the session has open, and the pattern a new trigger starts from.
import { useMemo, useState } from 'react';

export type EditorKind = 'triggers' | 'aliases' | 'timers' | 'macros' | 'vars';

export function useEditors() {
  const [editor, setEditor] = useState<EditorKind | null>(null);
  const [panesOpen, setPanesOpen] = useState(false);
  const [triggerSeed, setTriggerSeed] = useState<string | null>(null);
  const open = useMemo(
    () => ({
      editor: (kind: EditorKind) => setEditor(kind),
      panes: () => setPanesOpen(true),
      trigger: (text: string) => {
        setTriggerSeed(text);
        setEditor('triggers');
      },
      close: () => {
        setEditor(null);
        setTriggerSeed(null);
      },
      closePanes: () => setPanesOpen(false),
    }),
    [],
  );
  return { editor, panesOpen, triggerSeed, open, anyOpen: editor !== null || panesOpen };
}

export type Editors = ReturnType<typeof useEditors>;
