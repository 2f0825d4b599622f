// A refusal is told where the player looks and listens: it becomes the description of the control it names
// (read with the focus), and each refused try puts the focus on that control.
import { useLayoutEffect, useRef, type RefObject } from 'react';

export interface Refusal {
  text: string;
  // A selector, inside the dialog, of the control the refusal names; none names the refused action itself.
  field: string | null;
}

// `attempt` changes with each refused try, so the same refusal twice takes the focus twice; a refusal that
// only appears (another view's failure shown here) is tied but does not move the focus.
export function useTiedRefusal(refusal: Refusal | null, attempt: number, errorId: string, action: RefObject<HTMLElement | null>) {
  const focused = useRef(attempt);
  const text = refusal?.text ?? null;
  const field = refusal?.field ?? null;
  useLayoutEffect(() => {
    if (text === null) return;
    const scope = action.current?.closest('[role=dialog]') ?? document;
    const named = field ? scope.querySelector<HTMLElement>(field) : null;
    const target = named ?? action.current;
    if (!target) return;
    const before = target.getAttribute('aria-describedby');
    target.setAttribute('aria-describedby', before ? `${before} ${errorId}` : errorId);
    if (named) target.setAttribute('aria-invalid', 'true');
    renewAccessible(target);
    if (focused.current !== attempt) {
      focused.current = attempt;
      // A control that kept the focus through the try gets no new focus event, and a screen reader would
      // not read its new description: the focus passes through the dialog's title on its way back.
      if (document.activeElement === target) target.closest('[role=dialog]')?.querySelector<HTMLElement>('.modal-title')?.focus({ preventScroll: true });
      target.focus();
      document.getElementById(errorId)?.scrollIntoView({ block: 'nearest' });
    }
    return () => {
      if (before === null) target.removeAttribute('aria-describedby');
      else target.setAttribute('aria-describedby', before);
      if (named) target.removeAttribute('aria-invalid');
      renewAccessible(target);
    };
  }, [text, field, attempt, errorId, action]);
}

// WebKitGTK tells no screen reader that a description changed, and a reader keeps what it read of a control
// when it last had the focus (the player typed into the field before pressing Save): it would read the old
// description again, empty before the refusal, stale after it. A role set and taken back makes WebKit replace
// the control's accessible object, which the reader then reads afresh with the focus. The screen is unchanged.
function renewAccessible(target: HTMLElement) {
  const role = target.getAttribute('role');
  target.setAttribute('role', 'none');
  if (role === null) target.removeAttribute('role');
  else target.setAttribute('role', role);
}
