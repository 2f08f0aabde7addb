// The settings dialog's row that chooses, replaces or removes an image drawing's picture.

import { createSignal, Show } from "solid-js";
import { PICTURE_UNREADABLE, readPictureFile } from "./picture";

export function PictureRow(props: { image: string | undefined; onChange(image: string | undefined): void }) {
  const [error, setError] = createSignal("");
  let field!: HTMLInputElement;
  const chosen = async (file: File | undefined) => {
    if (!file) return;
    try {
      props.onChange(await readPictureFile(file));
      setError("");
    } catch {
      // The drawing keeps the picture it had.
      setError(PICTURE_UNREADABLE);
    }
  };
  return (
    <div class="settings-row picture-row">
      <span>Picture</span>
      <input
        ref={field}
        type="file"
        accept="image/*"
        hidden
        aria-hidden="true"
        onChange={(ev) => {
          const input = ev.currentTarget;
          void chosen(input.files?.[0]).finally(() => (input.value = ""));
        }}
      />
      <button type="button" class="btn" onClick={() => field.click()}>
        {props.image ? "Choose another" : "Choose a picture"}
      </button>
      <Show when={props.image}>
        <button type="button" class="link-btn" onClick={() => props.onChange(undefined)}>
          Remove
        </button>
      </Show>
      <Show when={error()}>
        <p class="settings-error" role="alert">
          {error()}
        </p>
      </Show>
      <p class="settings-note">The picture is kept with the drawing, made smaller if it is large. Drag the drawing's two corners to size it.</p>
    </div>
  );
}
