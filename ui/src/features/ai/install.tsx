// The AI Trader's entry in a window: the side panel "ai" in the rail. Its tools, agent and chat
// are fetched when the panel is first shown (or first asked for), not with the window's
// start-up code.

import { lazy } from "solid-js";
import type { PanelRegistry } from "../../kit/panels";
import type { AgentDeps } from "./agent";
import type { JournalDeps } from "./journal";
import type { Ai } from "./providers";
import type { AiTrader } from "./trader";
import type { AiMarketDeps } from "./workspace-tools";

export interface AiTraderDeps extends AiMarketDeps {
  ai: Ai;
  panels: PanelRegistry;
  journal: Omit<JournalDeps, "state">;
  saved?: AgentDeps["saved"];
}

export function installAiTrader(deps: AiTraderDeps) {
  const openSettings = () => {
    deps.state.setSettingsTab("ai");
    deps.state.setSettingsOpen(true);
  };
  // One agent for the life of the window, however often the panel is closed and shown again.
  let trader: Promise<AiTrader> | null = null;
  const load = () => (trader ??= import("./trader").then((m) => m.buildAiTrader(deps, openSettings)));
  const TraderPanel = lazy(() => load().then((t) => ({ default: t.Panel })));
  deps.panels.add({
    id: "ai",
    title: "AI Trader: an assistant that analyses and draws on your charts for you",
    icon: "ai",
    render: () => <TraderPanel />,
  });
  return { load };
}
