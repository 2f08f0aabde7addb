// How a fired alert is heard and how long its notice stays: the chime switch, its volume and
// the notice's time, each its own stored value shared by every window; and the chime itself.

import { createRoot, createSignal } from "solid-js";
import { StoredValue } from "../../core/storage";

export const SOUND_KEY = "zentavira.alerts.sound";
export const VOLUME_KEY = "zentavira.alerts.volume";
export const TOAST_SECONDS_KEY = "zentavira.alerts.toast-seconds";

const isBool = (v: unknown): v is boolean => typeof v === "boolean";
const isVolume = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v) && v >= 0 && v <= 1;
const isSeconds = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v) && v >= 0;

function storedSignal<T>(key: string, fallback: T, accept: (v: unknown) => v is T) {
  return createRoot(() => {
    const stored = new StoredValue<T>(key, () => fallback, accept);
    const [get, set] = createSignal<T>(stored.get());
    stored.subscribe((v) => set(() => v));
    return [get, (v: T) => void stored.update(() => v)] as const;
  });
}

const [alertSound, setAlertSound] = storedSignal(SOUND_KEY, true, isBool);
const [alertVolume, setAlertVolume] = storedSignal(VOLUME_KEY, 0.7, isVolume);
const [toastSeconds, setToastSeconds] = storedSignal(TOAST_SECONDS_KEY, 12, isSeconds);
export { alertSound, setAlertSound, alertVolume, setAlertVolume, toastSeconds, setToastSeconds };

let audio: AudioContext | null = null;

/** The two-tone chime at the alert volume; silent at volume 0, and never an error. */
export function playAlertSound(): void {
  try {
    const g = 0.32 * alertVolume();
    if (!(g > 0)) return;
    const Ctx = globalThis.AudioContext ?? (globalThis as unknown as { webkitAudioContext?: typeof AudioContext }).webkitAudioContext;
    if (!Ctx) return;
    audio ??= new Ctx();
    void audio.resume().catch(() => {});
    const start = audio.currentTime;
    for (const [freq, offset] of [
      [880, 0],
      [1318.5, 0.16],
    ] as const) {
      const t = start + offset;
      const osc = audio.createOscillator();
      const gain = audio.createGain();
      osc.type = "sine";
      osc.frequency.value = freq;
      gain.gain.setValueAtTime(0.0001, t);
      gain.gain.exponentialRampToValueAtTime(Math.max(0.0002, g), t + 0.02);
      gain.gain.exponentialRampToValueAtTime(0.0001, t + 0.32);
      osc.connect(gain).connect(audio.destination);
      osc.start(t);
      osc.stop(t + 0.34);
    }
  } catch {
    // a chime that cannot play is not worth an error
  }
}
