// The frame of every dialog. It logs when it opens and closes, with the last non-character key chord, so a
// bug report can tell how a dialog went away without recording what was typed into it. It takes the focus
// when it opens, keeps Tab inside while open (the page behind it is inert, so a focus that fell on the page
// body still walks only the dialog) and gives the focus back to what opened it when it closes.
import { useEffect, useId, useLayoutEffect, useRef, type KeyboardEvent as ReactKeyboardEvent, type MouseEvent, type ReactNode } from 'react';
import { invoke } from '../bridge/invoke';

export interface ModalProps {
  name: string;
  title: ReactNode;
  narrow?: boolean;
  onClose?: () => void;
  head?: ReactNode;
  tabs?: ReactNode;
  // Shown between the body and the actions, outside the body's scrolling: a refusal put here is in sight
  // whatever part of a long form is scrolled to.
  status?: ReactNode;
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

const fieldSelector = 'input:not([type=hidden]), select, textarea, [contenteditable="true"]';
const tabbableSelector = `a[href], button, ${fieldSelector}, [tabindex]`;

const shown = (el: HTMLElement) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
const usable = (el: HTMLElement) => !(el as HTMLInputElement).disabled && el.tabIndex >= 0 && shown(el);

export function tabbables(panel: HTMLElement): HTMLElement[] {
  return [...panel.querySelectorAll<HTMLElement>(tabbableSelector)].filter(
    (el) => usable(el) && el.closest('[role=dialog]') === panel,
  );
}

// What opened a dialog, by its panel: a dialog that replaces another (a rule form that takes the list's
// place) opens from a control that is about to go, and hands the focus on to what opened the one before.
const openers = new WeakMap<Element, HTMLElement>();

function focusedElement(): HTMLElement | null {
  const el = document.activeElement;
  return el instanceof HTMLElement && el !== document.body ? el : null;
}

// How many open dialogs hold each element inert: nested dialogs and a dialog replacing another overlap.
const inertHolds = new WeakMap<Element, number>();

// Everything beside the dialog's branch of the document, at every level up to the body, leaves the focus
// order and the accessibility tree until the dialog closes. An element made inert by someone else is left so.
function makeRestInert(overlay: Element): () => void {
  const held: Element[] = [];
  for (let node: Element | null = overlay; node && node !== document.body; node = node.parentElement) {
    for (const sibling of node.parentElement?.children ?? []) {
      if (sibling === node || sibling instanceof HTMLScriptElement) continue;
      const holds = inertHolds.get(sibling) ?? 0;
      if (holds === 0 && sibling.hasAttribute('inert')) continue;
      inertHolds.set(sibling, holds + 1);
      sibling.setAttribute('inert', '');
      held.push(sibling);
    }
  }
  return () => {
    for (const el of held) {
      const holds = (inertHolds.get(el) ?? 1) - 1;
      if (holds > 0) inertHolds.set(el, holds);
      else {
        inertHolds.delete(el);
        el.removeAttribute('inert');
      }
    }
  };
}

const topDialog = () => [...document.querySelectorAll('[role=dialog][aria-modal=true]')].at(-1);

export function Modal({ name, title, narrow, onClose, head, tabs, status, actions, children }: ModalProps) {
  const reason = useRef('unmount');
  const downOnBackdrop = useRef(false);
  const upOnBackdrop = useRef(false);
  const titleId = useId();
  const panel = useRef<HTMLDivElement | null>(null);
  // Read while drawing, before a field of the new dialog takes the focus as it mounts.
  const opener = useRef<{ own: HTMLElement | null; before: HTMLElement | null } | undefined>(undefined);
  if (opener.current === undefined) {
    const own = focusedElement();
    // With the focus nowhere (a busy Save button gave it up) the dialog being replaced is the last one open.
    const around = own ? own.closest('[role=dialog]') : [...document.querySelectorAll('[role=dialog]')].at(-1);
    opener.current = { own, before: around ? (openers.get(around) ?? null) : null };
  }

  useLayoutEffect(() => {
    const box = panel.current;
    if (!box) return;
    const from = opener.current;
    const back = from?.own?.isConnected ? from.own : from?.before;
    if (back) openers.set(box, back);
    const release = box.parentElement ? makeRestInert(box.parentElement) : () => {};
    const firstField = () => [...box.querySelectorAll<HTMLElement>(fieldSelector)].find(usable);
    const title = box.querySelector<HTMLElement>('.modal-title');
    let waiting: MutationObserver | null = null;
    if (!box.contains(document.activeElement)) {
      const field = firstField();
      if (field) field.focus();
      else {
        title?.focus();
        // Fields that arrive with the dialog's data take the focus from the title, unless the user moved it.
        waiting = new MutationObserver(() => {
          if (document.activeElement !== title) return waiting?.disconnect();
          const arrived = firstField();
          if (!arrived) return;
          arrived.focus();
          waiting?.disconnect();
        });
        waiting.observe(box, { childList: true, subtree: true, attributes: true, attributeFilter: ['disabled', 'hidden'] });
      }
    }
    return () => {
      waiting?.disconnect();
      release();
      // Only when the focus went down with the dialog: a dialog closed because the user clicked elsewhere
      // leaves the focus where they put it.
      const held = focusedElement();
      if (held && held.isConnected && !box.contains(held)) return;
      const target = [from?.own, from?.before].find((el) => el?.isConnected);
      target?.focus();
    };
  }, []);

  // Tab and Shift+Tab walk round the dialog's own controls; a nested dialog keeps its own walk.
  const onKeyDown = (event: ReactKeyboardEvent<HTMLDivElement>) => {
    const box = panel.current;
    if (event.key !== 'Tab' || event.defaultPrevented || !box) return;
    if ((event.target as Element).closest('[role=dialog]') !== box) return;
    const list = tabbables(box);
    if (list.length === 0) {
      event.preventDefault();
      return;
    }
    const at = list.indexOf(document.activeElement as HTMLElement);
    const next = event.shiftKey ? (at <= 0 ? list.length - 1 : -1) : at === list.length - 1 || at < 0 ? 0 : -1;
    if (next < 0) return;
    event.preventDefault();
    list[next].focus();
  };

  useEffect(() => {
    reason.current = 'unmount';
    let chord = 'none';
    const onKey = (event: KeyboardEvent) => {
      chord = keyChord(event) ?? chord;
    };
    // A focus that fell out of the dialog (a control that went away, a busy button) is on the page body,
    // where the dialog's own walk does not see the key: the first Tab from there goes back into the dialog.
    const onStrayTab = (event: KeyboardEvent) => {
      const box = panel.current;
      if (event.key !== 'Tab' || event.defaultPrevented || !box || topDialog() !== box) return;
      const held = document.activeElement;
      if (held && box.contains(held)) return;
      event.preventDefault();
      const list = tabbables(box);
      (event.shiftKey ? list.at(-1) : list[0])?.focus();
    };
    logUi(`modal open: ${name}`);
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('keydown', onStrayTab);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('keydown', onStrayTab);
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
      <div
        ref={panel}
        className={narrow ? 'modal narrow' : 'modal'}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        onKeyDown={onKeyDown}
      >
        <h2 className="modal-title" id={titleId} tabIndex={-1}>{title}</h2>
        {head}
        {tabs && <div className="modal-tabs">{tabs}</div>}
        <div className="modal-body">{children}</div>
        {status && <div className="modal-status">{status}</div>}
        {actions && <div className="modal-actions">{actions}</div>}
      </div>
    </div>
  );
}
