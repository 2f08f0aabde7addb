// The AI Trader in a window: its tools over the window's workspace, the agent, and the side
// panel "ai" in the rail.

import { lazy } from "solid-js";
import type { PanelRegistry } from "../../kit/panels";
import { createAgent, type AgentDeps, type AiTool } from "./agent";
import { chartTools, paneTools } from "./chart-tools";
import { journalMoved, newJournal, takeBack, type JournalDeps } from "./journal";
import type { Ai } from "./providers";
import { withPane } from "./toolkit";
import { workspaceTools, type AiMarketDeps } from "./workspace-tools";

/** Every tool, in the order they are offered to the model. */
export function aiTools(deps: AiMarketDeps): AiTool[] {
  return [...chartTools(deps), ...workspaceTools(deps)].map((t) => (paneTools.includes(t.name) ? withPane(deps, t) : t));
}

// The panel's code is fetched when it is first shown, not with the window's start-up code.
const ChatPanel = lazy(() => import("./ChatPanel").then((m) => ({ default: m.ChatPanel })));

export interface AiTraderDeps extends AiMarketDeps {
  ai: Ai;
  panels: PanelRegistry;
  journal: Omit<JournalDeps, "state">;
  saved?: AgentDeps["saved"];
}

export function installAiTrader(deps: AiTraderDeps) {
  const tools = aiTools(deps);
  const journalDeps: JournalDeps = { state: deps.state, ...deps.journal };
  const agent = createAgent({
    ai: deps.ai,
    tools: () => tools,
    newJournal: () => newJournal(deps.state),
    takeBack: (j) => takeBack(journalDeps, j),
    moved: (j) => journalMoved(deps.state, j),
    saved: deps.saved,
  });
  const openSettings = () => {
    deps.state.setSettingsTab("ai");
    deps.state.setSettingsOpen(true);
  };
  deps.panels.add({
    id: "ai",
    title: "AI Trader: an assistant that analyses and draws on your charts for you",
    icon: "ai",
    render: () => (
      <ChatPanel
        deps={{
          ai: deps.ai,
          agent,
          activeSymbol: () => deps.state.activeSelection()?.symbol ?? null,
          openSettings,
          close: () => deps.state.setPanelShown("ai", false),
        }}
      />
    ),
  });
  return { agent, tools };
}
