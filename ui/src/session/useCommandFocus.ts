// The command line takes the focus when the session goes live in front, and typing anywhere goes to it,
// unless a field, an editor or any dialog has the keys.
import { useEffect, type RefObject } from 'react';

export function useCommandFocus(cmdRef: RefObject<HTMLInputElement | null>, connected: boolean, active: boolean, anyDialog: boolean) {
  useEffect(() => {
    if (connected && active) cmdRef.current?.focus();
  }, [connected, active, cmdRef]);

  useEffect(() => {
    if (!connected || !active || anyDialog) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.ctrlKey || event.metaKey || event.altKey) return;
      const el = event.target as HTMLElement | null;
      if (el && (el.closest('input, textarea, select') || el.isContentEditable)) return;
      if (document.querySelector('.overlay')) return;
      // In a focused output the arrows scroll it.
      if (el?.closest('[role="log"]') && event.key.startsWith('Arrow')) return;
      const typed = [...event.key].length === 1 || ['Backspace', 'ArrowUp', 'ArrowDown'].includes(event.key);
      if (typed) cmdRef.current?.focus();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [connected, active, anyDialog, cmdRef]);
}
