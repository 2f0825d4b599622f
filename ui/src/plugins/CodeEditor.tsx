// The panel's code boxes in the plugin editor: line numbers, no folding, no current-line band,
// indentation as one types, and the syntax of the file it edits.
import { useEffect, useRef } from 'react';
import { EditorView, drawSelection, keymap, lineNumbers } from '@codemirror/view';
import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import { indentOnInput, syntaxHighlighting, defaultHighlightStyle, type LanguageSupport } from '@codemirror/language';
import type { Extension } from '@codemirror/state';
import { html } from '@codemirror/lang-html';
import { css } from '@codemirror/lang-css';
import { javascript } from '@codemirror/lang-javascript';

export type CodeMode = 'html' | 'css' | 'javascript';

const modes: Record<CodeMode, () => Extension | LanguageSupport> = {
  html: () => html(),
  css: () => css(),
  javascript: () => javascript(),
};

export interface CodeEditorProps {
  value: string;
  onChange: (value: string) => void;
  mode: CodeMode;
  minHeight?: string;
  label?: string;
}

export function CodeEditor({ value, onChange, mode, minHeight = '140px', label }: CodeEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const changed = useRef(onChange);
  changed.current = onChange;

  useEffect(() => {
    const editor = new EditorView({
      doc: value,
      parent: host.current!,
      extensions: [
        lineNumbers(),
        history(),
        drawSelection(),
        indentOnInput(),
        modes[mode](),
        syntaxHighlighting(defaultHighlightStyle, { fallback: true }),
        keymap.of([indentWithTab, ...defaultKeymap, ...historyKeymap]),
        EditorView.theme({ '&': { minHeight }, '.cm-scroller': { minHeight } }),
        EditorView.contentAttributes.of(label ? { 'aria-label': label } : {}),
        EditorView.updateListener.of((update) => {
          if (update.docChanged) changed.current(update.state.doc.toString());
        }),
      ],
    });
    view.current = editor;
    return () => {
      editor.destroy();
      view.current = null;
    };
    // The editor is made once per mode; later values arrive through the effect below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [mode, minHeight]);

  useEffect(() => {
    const editor = view.current;
    if (editor && editor.state.doc.toString() !== value)
      editor.dispatch({ changes: { from: 0, to: editor.state.doc.length, insert: value } });
  }, [value]);

  return <div className="code-editor" data-mode={mode} ref={host} />;
}
