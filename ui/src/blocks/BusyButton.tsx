// A button whose work is under way: it says so and ignores presses, but stays enabled, because a disabled
// button gives up the focus to the page body, where a screen reader falls silent and Tab starts over.
import { forwardRef, type ButtonHTMLAttributes } from 'react';

export interface BusyButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  busy: boolean;
}

export const BusyButton = forwardRef<HTMLButtonElement, BusyButtonProps>(function BusyButton({ busy, onClick, ...rest }, ref) {
  return (
    <button
      ref={ref}
      {...rest}
      aria-busy={busy || undefined}
      aria-disabled={busy || undefined}
      onClick={(event) => {
        if (!busy) onClick?.(event);
      }}
    />
  );
});
