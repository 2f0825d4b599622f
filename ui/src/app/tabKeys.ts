// Arrow keys, Home and End move the focus along the tab strip; Enter or Space then opens the focused tab.
// Moving does not open: an opened session takes the focus into its command line. Space is handled here,
// before the session view's typing-goes-to-the-command-line listener on the document can take it.
import type { KeyboardEvent } from 'react';

const steps: Record<string, (at: number, n: number) => number> = {
  ArrowRight: (at, n) => (at + 1) % n,
  ArrowLeft: (at, n) => (at - 1 + n) % n,
  Home: () => 0,
  End: (_, n) => n - 1,
};

export function moveTabFocus(event: KeyboardEvent<HTMLElement>): void {
  if (event.altKey || event.ctrlKey || event.metaKey) return;
  const tabs = [...event.currentTarget.querySelectorAll<HTMLElement>('[role="tab"]')];
  const at = tabs.indexOf(event.target as HTMLElement);
  if (at < 0) return;
  if (event.key === ' ' || event.key === 'Enter') {
    event.preventDefault();
    event.stopPropagation();
    tabs[at].click();
    return;
  }
  const step = steps[event.key];
  if (!step) return;
  event.preventDefault();
  tabs[step(at, tabs.length)].focus();
}
