// Copies every "zentavira." key of local storage into the core's user store, and puts the
// stored keys back (with one reload) when a page starts on a profile whose storage was lost.
// A storage without a workspace is never mirrored, so a wiped profile never wipes the store.

import { inDesktopShell } from "../platform/calls";
import { KEY_PREFIX, storageEntries } from "./storage";

export const LEGACY_PREFIX = "vrex.";
export const WORKSPACE_PREFIX = "zentavira.workspace";
export const RELOAD_FLAG = "zentavira.restored";
export const MIRROR_INTERVAL_MS = 3000;
export const RETRY_MS = 1000;

export interface MirrorCore {
  savedValues(scope: string): Promise<Record<string, string>>;
  saveValue(scope: string, key: string, value: string | null): boolean;
}

export interface MirrorDeps {
  local: Storage | null;
  session: Storage | null;
  core: MirrorCore;
  scope: string;
  reload(): void;
  wait(ms: number): Promise<void>;
  every(ms: number, fn: () => void): void;
  onPageHide(fn: () => void): void;
}

function modernKey(legacy: string): string {
  return KEY_PREFIX + legacy.slice(LEGACY_PREFIX.length);
}

export function hasWorkspace(keys: Iterable<string>): boolean {
  for (const k of keys) if (k.startsWith(WORKSPACE_PREFIX)) return true;
  return false;
}

/** Moves keys left by the former product to their new names, unless a workspace exists already. */
export function renameLegacyKeys(local: Storage | null): void {
  if (!local) return;
  try {
    const legacy = storageEntries(LEGACY_PREFIX, local);
    if (legacy.length === 0) return;
    if (!hasWorkspace(storageEntries(KEY_PREFIX, local).map(([k]) => k))) {
      for (const [k, v] of legacy) local.setItem(modernKey(k), v);
    }
    for (const [k] of legacy) local.removeItem(k);
  } catch {
    // a storage that refuses leaves things as they are
  }
}

export class SettingsMirror {
  /** What the core is known to hold for this scope. */
  readonly memory = new Map<string, string>();
  private readonly hadWorkspace: boolean;

  /** Runs the load-time steps: the legacy rename and the note of a workspace. */
  constructor(private readonly deps: MirrorDeps) {
    renameLegacyKeys(deps.local);
    this.hadWorkspace = hasWorkspace(storageEntries(KEY_PREFIX, deps.local).map(([k]) => k));
  }

  private reloadFlagSet(): boolean {
    try {
      return this.deps.session?.getItem(RELOAD_FLAG) === "1";
    } catch {
      return true;
    }
  }

  async restore(): Promise<void> {
    const { core, scope } = this.deps;
    let answer: Record<string, string>;
    for (;;) {
      try {
        answer = await core.savedValues(scope);
        break;
      } catch {
        await this.deps.wait(RETRY_MS);
      }
    }
    const restoreSet = new Map<string, string>();
    const legacy: string[] = [];
    for (const [k, v] of Object.entries(answer)) {
      if (k.startsWith(LEGACY_PREFIX)) {
        legacy.push(k);
        const nk = modernKey(k);
        if (!Object.hasOwn(answer, nk)) restoreSet.set(nk, v);
      } else {
        restoreSet.set(k, v);
      }
    }
    if (!this.hadWorkspace && !this.reloadFlagSet() && hasWorkspace(restoreSet.keys())) {
      try {
        const local = this.deps.local;
        if (!local) throw new Error("no storage");
        for (const [k, v] of restoreSet) local.setItem(k, v);
        this.deps.session?.setItem(RELOAD_FLAG, "1");
        this.deps.reload();
        return;
      } catch {
        // the page goes on with what it has
      }
    }
    for (const k of restoreSet.keys()) {
      if (Object.hasOwn(answer, k)) this.memory.set(k, answer[k]!);
    }
    this.pass();
    if (hasWorkspace(this.memory.keys())) {
      for (const k of legacy) core.saveValue(scope, k, null);
    }
    this.deps.every(MIRROR_INTERVAL_MS, () => this.pass());
    this.deps.onPageHide(() => this.pass());
  }

  /** Sends what changed since the last pass; nothing at all while storage holds no workspace. */
  pass(): void {
    const { core, scope } = this.deps;
    const now = new Map(storageEntries(KEY_PREFIX, this.deps.local));
    if (!hasWorkspace(now.keys())) return;
    for (const [k, v] of now) {
      if (this.memory.get(k) !== v && core.saveValue(scope, k, v)) this.memory.set(k, v);
    }
    for (const k of [...this.memory.keys()]) {
      if (!now.has(k) && core.saveValue(scope, k, null)) this.memory.delete(k);
    }
  }
}

function pageStorage(kind: "localStorage" | "sessionStorage"): Storage | null {
  try {
    return typeof window === "undefined" ? null : window[kind];
  } catch {
    return null;
  }
}

/** The mirror of this page's storage; building it runs the load-time steps, so start-up builds it first. */
export function pageSettingsMirror(core: MirrorCore): SettingsMirror {
  return new SettingsMirror({
    local: pageStorage("localStorage"),
    // Looked up only when a restore reads or sets its flag: a page's first touch of its session
    // storage waits on the browser, and building the mirror is part of the window's start.
    get session() {
      return pageStorage("sessionStorage");
    },
    core,
    scope: inDesktopShell() ? "app" : "preview",
    reload: () => location.reload(),
    wait: (ms) => new Promise((r) => setTimeout(r, ms)),
    every: (ms, fn) => void setInterval(fn, ms),
    onPageHide: (fn) => window.addEventListener("pagehide", fn),
  });
}
