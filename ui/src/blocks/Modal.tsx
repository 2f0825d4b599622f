// The frame of every dialog. It logs when it opens and closes, with the last non-character key chord, so a
// bug report can tell how a dialog went away without recording what was typed into it.
import { useEffect, useId, useRef, type MouseEvent, type ReactNode } from 'react';
import { invoke } from '../bridge/invoke';

export interface ModalProps {
  name: string;
  title: ReactNode;
  narrow?: boolean;
  onClose?: () => void;
  head?: ReactNode;
  tabs?: ReactNode;
  actions?: ReactNode;
  children?: ReactNode;
}

function logUi(text: string): void {
  invoke('log_ui', { text }).catch(() => {});
}

// Plain characters are never recorded: only named keys and chords with Ctrl, Meta or Alt.
// A character is counted by code point, so one outside the BMP (an emoji) is not logged as a "name".
export function keyChord(event: KeyboardEvent): string | null {
  if ([...event.key].length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey) return null;
  const parts: string[] = [];
  if (event.ctrlKey) parts.push('Ctrl');
  if (event.metaKey) parts.push('Meta');
  if (event.altKey) parts.push('Alt');
  if (event.shiftKey) parts.push('Shift');
  parts.push(event.key);
  return parts.join('+');
}

export function Modal({ name, title, narrow, onClose, head, tabs, actions, children }: ModalProps) {
  const reason = useRef('unmount');
  const downOnBackdrop = useRef(false);
  const upOnBackdrop = useRef(false);
  const titleId = useId();

  useEffect(() => {
    reason.current = 'unmount';
    let chord = 'none';
    const onKey = (event: KeyboardEvent) => {
      chord = keyChord(event) ?? chord;
    };
    logUi(`modal open: ${name}`);
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      logUi(`modal close: ${name} by ${reason.current}, last key ${chord}`);
    };
  }, [name]);

  const onMouseDown = (event: MouseEvent) => {
    downOnBackdrop.current = event.target === event.currentTarget;
  };
  // A press on the backdrop released inside the panel still clicks the overlay (their common ancestor),
  // so where the button came up is checked on its own.
  const onMouseUp = (event: MouseEvent) => {
    upOnBackdrop.current = event.target === event.currentTarget;
  };
  const onClick = (event: MouseEvent) => {
    const fromBackdrop = downOnBackdrop.current && upOnBackdrop.current && event.target === event.currentTarget;
    downOnBackdrop.current = false;
    upOnBackdrop.current = false;
    if (!fromBackdrop) return;
    reason.current = `backdrop detail=${event.detail} btn=${event.button}`;
    onClose?.();
  };

  return (
    <div className="overlay" onMouseDown={onMouseDown} onMouseUp={onMouseUp} onClick={onClick}>
      <div className={narrow ? 'modal narrow' : 'modal'} role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <h2 className="modal-title" id={titleId}>{title}</h2>
        {head}
        {tabs && <div className="modal-tabs">{tabs}</div>}
        <div className="modal-body">{children}</div>
        {actions && <div className="modal-actions">{actions}</div>}
      </div>
    </div>
  );
}
