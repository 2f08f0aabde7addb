// Which timeframes something shows on: per unit a switch and a from-to range.

import { For } from "solid-js";
import { visibilityUnits, type DrawingVisibility } from "../engine/drawings/model";
import { NumberInput } from "./NumberInput";
import { setUnitRange, switchUnit, unitRange } from "./visibility";

export interface VisibilityEditorProps {
  value: DrawingVisibility | undefined;
  onChange(value: DrawingVisibility | undefined): void;
}

export function VisibilityEditor(props: VisibilityEditorProps) {
  return (
    <div class="visibility-editor">
      <For each={visibilityUnits}>
        {(u) => {
          const on = () => props.value?.[u.key] !== false;
          const range = () => unitRange(props.value, u.key);
          return (
            <div class="visibility-row">
              <input
                type="checkbox"
                role="switch"
                aria-label={u.label}
                checked={on()}
                onChange={(ev) => props.onChange(switchUnit(props.value, u.key, ev.currentTarget.checked))}
              />
              <span class="visibility-unit">{u.label}</span>
              <NumberInput
                label={`${u.label} from`}
                min={1}
                value={range()[0]}
                disabled={!on()}
                onChange={(from) => props.onChange(setUnitRange(props.value, u.key, from, range()[1]))}
              />
              <span>to</span>
              <NumberInput
                label={`${u.label} to`}
                min={1}
                value={range()[1]}
                disabled={!on()}
                onChange={(to) => props.onChange(setUnitRange(props.value, u.key, range()[0], to))}
              />
            </div>
          );
        }}
      </For>
    </div>
  );
}
