// What the settings dialog reads and changes of the rest of the page. It owns no setting: the
// app wires these to the workspace state, the alert delivery, the AI link and the update state.

import type { Accessor } from "solid-js";
import type { PelorinStatus } from "../../core/records";
import type { ChartPrefsState } from "../../engine/chart/prefs-state";
import type { AppState } from "../../engine/workspace/types";
import type { DeliverySettings, PairingState, UpdateState } from "../../engine/workspace/settings";

export interface SettingsAlerts {
  alertSound: Accessor<boolean>;
  setAlertSound(on: boolean): void;
  alertVolume: Accessor<number>;
  setAlertVolume(v: number): void;
  toastSeconds: Accessor<number>;
  setToastSeconds(s: number): void;
  playAlertSound(): void;
}

export interface SettingsDelivery {
  deliverySettings: Accessor<DeliverySettings>;
  updateDeliverySettings(changes: Partial<DeliverySettings>): void;
  refreshSecrets(): Promise<void>;
  tokenStored: Accessor<boolean>;
  passwordStored: Accessor<boolean>;
  setSmtpPassword(text: string): Promise<void>;
  telegramReady: Accessor<boolean>;
  webhookReady: Accessor<boolean>;
  emailReady: Accessor<boolean>;
  sendTelegramAlert(title: string, body: string): Promise<void>;
  postWebhookAlert(title: string, body: string, extra?: Record<string, unknown>): Promise<void>;
  sendEmailAlert(subject: string, body: string): Promise<void>;
  pairTelegram(token: string): Promise<void>;
  cancelPairing(): void;
  disconnectTelegram(): Promise<void>;
  pairingState: Accessor<PairingState>;
  openTelegram(bot?: string | null, start?: string | null): boolean;
}

export interface ProviderRow {
  id: string;
  name: string;
  needsKey: boolean;
  about: string;
}

export interface AiSettingsValues {
  provider: string;
  models: Record<string, string>;
  customBase: string;
  abilities: Record<string, { tools: boolean; vision: boolean; at: number }>;
  startPelorin?: boolean;
}

export interface TestResult {
  ok: boolean;
  tools: boolean;
  vision: boolean;
  ms: number;
  notes: string[];
  error?: string;
}

export interface SettingsAi {
  aiProviders: readonly ProviderRow[];
  aiSettings: Accessor<AiSettingsValues>;
  updateAiSettings(patch: Partial<AiSettingsValues>): void;
  providerBase(id: string): string;
  modelAbilities(provider: string, model: string): { tools: boolean; vision: boolean; at: number } | undefined;
  aiKeyPresence: Accessor<Record<string, boolean>>;
  refreshAiKeys(): Promise<void>;
  saveAiKey(provider: string, value: string): Promise<void>;
  listModels(provider: string, base: string): Promise<string[]>;
  testModel(provider: string, base: string, model: string): Promise<TestResult>;
  ensurePelorin(): Promise<PelorinStatus>;
  pelorinState: Accessor<PelorinStatus | null>;
  startPelorinAllowed: Accessor<boolean>;
  pelorinProblem(s: PelorinStatus): string;
  pickPelorinModel(ids: string[]): string;
}

export interface SettingsUpdates {
  updateStatus: Accessor<UpdateState>;
  checkForUpdates(): Promise<void>;
  installUpdate(): Promise<void>;
  setAutoUpdate(on: boolean): Promise<void>;
}

export interface SettingsDeps {
  state: AppState;
  chartPrefs: ChartPrefsState;
  alerts: SettingsAlerts;
  delivery: SettingsDelivery;
  ai: SettingsAi;
  updates: SettingsUpdates;
  /** Checks a custom AI address; "" when it may be used. */
  addressProblem(address: string): string;
}
