// The switch used in place of check boxes throughout the page.
export interface ToggleProps {
  on: boolean;
  onChange: (on: boolean) => void;
  title?: string;
  // The name a screen reader says, where the tooltip alone does not say what is switched.
  name?: string;
  disabled?: boolean;
}

export function Toggle({ on, onChange, title, name, disabled }: ToggleProps) {
  return (
    <label className={disabled ? 'toggle disabled' : 'toggle'} title={title}>
      <input
        type="checkbox"
        checked={on}
        disabled={disabled}
        aria-label={name ?? title}
        onChange={(event) => {
          if (!disabled) onChange(event.target.checked);
        }}
      />
      <span className="toggle-track" aria-hidden="true">
        <span className="toggle-knob" />
      </span>
    </label>
  );
}
