// A dialog's button row lent to a view shown inside it: a set-up page in the settings dialog puts its own
// Cancel and Save there in place of the dialog's, so the dialog never shows two pairs.
import { createContext, useContext, useLayoutEffect, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

export interface ActionSlot {
  target: HTMLElement | null;
  claim: (on: boolean) => void;
}

export const ActionSlotContext = createContext<ActionSlot | null>(null);

// The actions in the enclosing dialog's row when it lends one, else null (the caller draws its own).
export function useLentActions(actions: ReactNode, wanted: boolean): ReactNode | null {
  const lender = useContext(ActionSlotContext);
  const slot = wanted ? lender : null;
  useLayoutEffect(() => {
    if (!slot) return;
    slot.claim(true);
    return () => slot.claim(false);
  }, [slot]);
  return slot?.target ? createPortal(actions, slot.target) : null;
}
