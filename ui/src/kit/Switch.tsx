// The page's on/off control: a button that reads as a switch to screen readers and the eye.

export interface SwitchProps {
  label: string;
  checked: boolean;
  onChange(on: boolean): void;
  disabled?: boolean;
}

export function Switch(props: SwitchProps) {
  return (
    <button
      type="button"
      class="switch"
      role="switch"
      aria-label={props.label}
      aria-checked={props.checked}
      disabled={props.disabled}
      onClick={() => props.onChange(!props.checked)}
    />
  );
}
