// How a fired alert is heard and how long its notice stays: the chime switch, its volume and
// the notice's time, each its own stored value shared by every window; and the chime itself.

import { createSignal, type Accessor } from "solid-js";
import type { LocalStore } from "../../core/storage";

export const SOUND_KEY = "zentavira.alerts.sound";
export const VOLUME_KEY = "zentavira.alerts.volume";
export const TOAST_SECONDS_KEY = "zentavira.alerts.toast-seconds";

const isBool = (v: unknown): v is boolean => typeof v === "boolean";
const isVolume = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v) && v >= 0 && v <= 1;
const isSeconds = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v) && v >= 0;

function storedSignal<T>(store: LocalStore, key: string, fallback: T, accept: (v: unknown) => v is T): [Accessor<T>, (v: T) => void] {
  const stored = store.value<T>(key, () => fallback, accept);
  const [get, set] = createSignal<T>(stored.get());
  stored.subscribe((v) => set(() => v));
  return [get, (v: T) => void stored.update(() => v)];
}

export interface AlertSoundState {
  alertSound: Accessor<boolean>;
  setAlertSound(on: boolean): void;
  alertVolume: Accessor<number>;
  setAlertVolume(v: number): void;
  toastSeconds: Accessor<number>;
  setToastSeconds(s: number): void;
  playAlertSound(): void;
}

/** The page's alert sound settings over its store, and the chime at their volume. */
export function createAlertSound(store: LocalStore): AlertSoundState {
  const [alertSound, setAlertSound] = storedSignal(store, SOUND_KEY, true, isBool);
  const [alertVolume, setAlertVolume] = storedSignal(store, VOLUME_KEY, 0.7, isVolume);
  const [toastSeconds, setToastSeconds] = storedSignal(store, TOAST_SECONDS_KEY, 12, isSeconds);
  return {
    alertSound,
    setAlertSound,
    alertVolume,
    setAlertVolume,
    toastSeconds,
    setToastSeconds,
    playAlertSound: () => playChime(alertVolume()),
  };
}

let audio: AudioContext | null = null;

/** The two-tone chime at a volume of 0 to 1; silent at 0, and never an error. */
export function playChime(volume: number): void {
  try {
    const g = 0.32 * volume;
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
