import { onMount, Show } from "solid-js";
import { Portal } from "solid-js/web";
import { Glyph } from "./Icon";
import { logoUrl } from "./logo";

export const PRODUCT_VERSION = "1.0.1";
export const DEVELOPER_NAME = "Zentavira Labs";
export const DEVELOPER_SITE = "https://zentavira.com";

export interface AboutDialogProps {
  onClose: () => void;
  /** Asks the native half to open the maker's site; false when that could not be sent. */
  openSite?: () => boolean;
  /**
   * The update button, offered only where the update flow exists: `available` is the version
   * that can be installed now (or an empty text), `open` goes to the updates.
   */
  update?: { available: () => string; open: () => void };
}

/** A modal card about the product; closes on its button, Escape or the backdrop. */
export function AboutDialog(props: AboutDialogProps) {
  let card!: HTMLDivElement;
  onMount(() => card.focus());

  const visitSite = () => {
    if (props.openSite?.()) return;
    window.open(DEVELOPER_SITE, "_blank", "noopener");
  };

  return (
    <Portal>
      <div
        class="modal-backdrop"
        onPointerDown={(ev) => {
          if (ev.target === ev.currentTarget) props.onClose();
        }}
      >
        <div
          ref={card}
          class="modal about-dialog"
          role="dialog"
          aria-modal="true"
          aria-label="About Zentavira"
          tabIndex={-1}
          onKeyDown={(ev) => {
            if (ev.key === "Escape") {
              ev.stopPropagation();
              props.onClose();
            }
          }}
        >
          <button type="button" class="icon-btn about-close" aria-label="Close" title="Close" onClick={() => props.onClose()}>
            <Glyph name="close" />
          </button>
          <img class="about-logo" src={logoUrl} alt="" draggable={false} />
          <h2>Zentavira</h2>
          <div class="about-version">Version {PRODUCT_VERSION}</div>
          <Show when={props.update}>
            {(u) => (
              <button
                type="button"
                class="btn about-update"
                classList={{ waiting: u().available() !== "" }}
                onClick={() => {
                  props.onClose();
                  u().open();
                }}
              >
                {u().available() ? `Version ${u().available()} is available` : "Check for updates"}
              </button>
            )}
          </Show>
          <p>Charting, replay and practice trading on the market data of your own MetaTrader 5 terminals.</p>
          <div class="about-maker">
            Developed by
            <button type="button" class="link-btn" onClick={visitSite}>
              {DEVELOPER_NAME}
            </button>
          </div>
          <p class="about-note">
            Practice trading is simulated: Zentavira never sends an order to a broker, and nothing in it is financial advice.
          </p>
        </div>
      </div>
    </Portal>
  );
}
