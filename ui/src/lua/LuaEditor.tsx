// The Lua editor of every code action, timer and plugin script. It is a controlled view made once: a new
// value is dispatched only when it differs from the document, so typing keeps the cursor where it is.
import { useEffect, useRef } from 'react';
import { acceptCompletion, autocompletion, completionKeymap, completionStatus, selectedCompletion } from '@codemirror/autocomplete';
import { defaultKeymap, history, historyKeymap } from '@codemirror/commands';
import { StreamLanguage, indentOnInput, indentUnit } from '@codemirror/language';
import { lua } from '@codemirror/legacy-modes/mode/lua';
import { Annotation, EditorSelection, Prec, RangeSetBuilder, type Extension } from '@codemirror/state';
import {
  Decoration, EditorView, ViewPlugin, drawSelection, keymap, lineNumbers, type DecorationSet, type ViewUpdate,
} from '@codemirror/view';
import { oneDark } from '@codemirror/theme-one-dark';
import { luaCompletions } from './completions';
import { findNoteMarks } from './noteMarks';
import './lua.css';

export interface LuaEditorProps {
  value: string;
  onChange: (value: string) => void;
  minHeight?: string;
  // The id of the label the form shows over the editor, which names it to a screen reader.
  labelledBy?: string;
}

// Marks the change that brings in a new value, which the owner already knows of.
const fromValue = Annotation.define<boolean>();

const marks = Array.from({ length: 16 }, (_, i) => Decoration.mark({ class: `cm-note-color-${i}` }));

function noteDecorations(view: EditorView): DecorationSet {
  const builder = new RangeSetBuilder<Decoration>();
  let last = 0;
  for (const { from, to } of view.visibleRanges) {
    for (let n = Math.max(last + 1, view.state.doc.lineAt(from).number); n <= view.state.doc.lineAt(to).number; n++) {
      const line = view.state.doc.line(n);
      for (const mark of findNoteMarks(line.text)) builder.add(line.from + mark.from, line.from + mark.to, marks[mark.color]);
      last = n;
    }
  }
  return builder.finish();
}

const noteColours = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = noteDecorations(view);
    }
    update(update: ViewUpdate) {
      if (update.docChanged || update.viewportChanged) this.decorations = noteDecorations(update.view);
    }
  },
  { decorations: (plugin) => plugin.decorations },
);

// With the completion list open Tab takes the chosen entry; otherwise it puts one indentation unit at the
// start of each selection. In the list's first moments, when the editor does not yet accept an entry, Tab
// does nothing rather than move the focus out of the editor.
function tab(view: EditorView): boolean {
  if (completionStatus(view.state) === 'active' && selectedCompletion(view.state)) {
    acceptCompletion(view);
    return true;
  }
  const unit = view.state.facet(indentUnit);
  view.dispatch(
    view.state.changeByRange((range) => ({
      changes: { from: range.from, insert: unit },
      range: EditorSelection.range(range.anchor + unit.length, range.head + unit.length),
    })),
    { userEvent: 'input.indent' },
  );
  return true;
}

function extensions(onChange: { current: (value: string) => void }, minHeight: string, labelledBy?: string): Extension[] {
  return [
    ...(labelledBy ? [EditorView.contentAttributes.of({ 'aria-labelledby': labelledBy })] : []),
    lineNumbers(),
    history(),
    drawSelection(),
    indentOnInput(),
    StreamLanguage.define(lua),
    oneDark,
    autocompletion({ override: [luaCompletions], activateOnTyping: true, icons: false }),
    Prec.highest(keymap.of([{ key: 'Tab', run: tab }])),
    keymap.of([...completionKeymap, ...defaultKeymap, ...historyKeymap]),
    noteColours,
    EditorView.theme({ '&': { minHeight }, '.cm-scroller': { minHeight } }),
    EditorView.updateListener.of((update) => {
      if (update.docChanged && !update.transactions.some((tr) => tr.annotation(fromValue))) onChange.current(update.state.doc.toString());
    }),
  ];
}

export function LuaEditor({ value, onChange, minHeight = '140px', labelledBy }: LuaEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const changed = useRef(onChange);
  changed.current = onChange;

  useEffect(() => {
    const editor = new EditorView({ doc: value, parent: host.current!, extensions: extensions(changed, minHeight, labelledBy) });
    view.current = editor;
    return () => {
      editor.destroy();
      view.current = null;
    };
    // Made once; later values arrive through the effect below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    const editor = view.current;
    if (!editor) return;
    const doc = editor.state.doc.toString();
    if (doc !== value) editor.dispatch({ changes: { from: 0, to: doc.length, insert: value }, annotations: fromValue.of(true) });
  }, [value]);

  return <div className="lua-editor" ref={host} />;
}
