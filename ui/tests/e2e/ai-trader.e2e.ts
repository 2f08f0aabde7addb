// The AI Trader in the main window against the real core, the simulated feed and a scripted
// provider on loopback: a run that reads, measures, draws, sets an alert and trades, then is
// taken back after a reload; the text-mode and picture fall-backs; each provider error's
// sentence; Stop closing the provider's stream; its code fetched only when its panel opens.

import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { findBinaries, loadMainWindow, useMainWindow } from "./harness";
import { ScriptedProvider, type ScriptedModel } from "./loopback";

const { found, reason } = findBinaries();
if (!found) console.warn(`[e2e] AI Trader tests skipped: ${reason}`);

const HIGH = "{{result:analyze_market:frames.0.rangeHigh.price}}";
const LOW = "{{result:analyze_market:frames.0.rangeLow.price}}";

type App = {
  state: {
    activeSelection(): { term: string; symbol: string; tf: number } | null;
    activeController(): { drawings?: { store: { list: { type: string; by?: string; points: { p: number }[] }[] } } } | null;
    practiceAccount: { positions: unknown[] };
    tabs(): { id: string }[];
    activeTabId(): string;
  };
  settings: { ai: { updateAiSettings(p: Record<string, unknown>): void } };
  alerts: { alerts: { alertList(): { id: string; price: number; name?: string }[] } };
};

const MODELS: Record<string, ScriptedModel> = {
  agent: {
    turns: [
      { text: "Reading the chart first.", toolCalls: [{ name: "get_chart", arguments: {} }, { name: "analyze_market", arguments: { timeframes: ["1h"], bars: 120 } }] },
      {
        toolCalls: [
          { name: "draw", arguments: { items: [{ tool: "hline", points: [{ price: HIGH }], text: "Range high" }] } },
          { name: "add_alert", arguments: { price: LOW, condition: "cross", note: "Range low" } },
          { name: "practice_order", arguments: { side: "buy", lots: 0.1, stop_loss: LOW } },
        ],
      },
      { text: "**Bias up** while above the range low of {{result:add_alert:alert.price}}." },
    ],
  },
  textonly: {
    turns: [
      { noTools: true, text: 'Let me look.\n```tool\n{"name": "get_chart", "arguments": {}}\n```' },
      { noTools: true, text: "The chart shows {{result:get_chart:symbol}}." },
    ],
  },
  blind: {
    turns: [{ noImages: true, toolCalls: [{ name: "look_at_chart", arguments: {} }] }, { noImages: true, text: "Looked without a picture." }],
  },
  layout: {
    turns: [
      { toolCalls: [{ name: "arrange_charts", arguments: { layout: "2h", new_tab: true, charts: [{ timeframe: "4h" }, { timeframe: "15m" }] } }] },
      { text: "Laid out in a new tab." },
    ],
  },
  slow: { turns: [{ endless: true, everyMs: 50 }] },
  markup: { turns: [{ text: '<img src="x" onerror="window.__pwned = 1"> <script>window.__pwned = 2</script> **kept**' }] },
  e401: { turns: [{ status: 401 }] },
  e402: { turns: [{ status: 402 }] },
  e429: { turns: [{ status: 429 }] },
  e500: { turns: [{ status: 500 }] },
};

describe.skipIf(!found)("the AI Trader", () => {
  let provider: ScriptedProvider;
  let page: Page;

  const panel = () => page.getByRole("complementary", { name: "AI Trader" });
  const answers = () => panel().locator(".ai-from-ai");

  async function useModel(model: string): Promise<void> {
    await page.evaluate(
      ({ base, model }) =>
        (window as unknown as { __zvApp: App }).__zvApp.settings.ai.updateAiSettings({
          provider: "custom",
          customBase: base,
          models: { custom: model },
          abilities: { [`custom:${model}`]: { tools: true, vision: true, at: 1 } },
        }),
      { base: provider.base, model },
    );
  }

  async function ask(text: string): Promise<void> {
    const box = panel().getByRole("textbox", { name: "Message to the AI Trader" });
    await expect.poll(() => box.isEnabled()).toBe(true);
    await box.fill(text);
    await box.press("Enter");
  }

  async function openPanel(): Promise<void> {
    if (await panel().count()) return;
    await page.getByRole("navigation", { name: "Panels" }).getByRole("button", { name: /^AI Trader/ }).click();
    await panel().waitFor();
  }

  const appReady = () => page.waitForFunction(() => "__zvApp" in window);
  async function load(): Promise<void> {
    await loadMainWindow(page);
    await appReady();
  }

  beforeAll(async () => {
    provider = await ScriptedProvider.start(MODELS);
  });
  afterAll(async () => {
    await provider?.stop();
  });
  // A Wednesday noon on the feed's clock, so the market is open and prices arrive.
  const main = useMainWindow(found, { artifacts: "ai-trader", simfeedArgs: ["--clock", "1765368000"] });
  beforeAll(async () => {
    page = main.page;
    await appReady();
  });

  it("fetches its tools, agent and chat only when its panel first opens", async () => {
    // The window's start-up code holds only the rail entry; the rest is its own module.
    const traderCode = () =>
      page.evaluate(() => performance.getEntriesByType("resource").filter((e) => /\/assets\/trader-[^/]*\.js$/.test(e.name)).length);
    expect(await panel().count()).toBe(0);
    expect(await traderCode()).toBe(0);
    await openPanel();
    await expect.poll(traderCode).toBe(1);
    await expect.poll(() => panel().getByRole("textbox", { name: "Message to the AI Trader" }).count()).toBe(1);
  });

  it("after the gateway fails, shows a working provider's own state once it is chosen", async () => {
    await openPanel();
    // No gateway program on this machine: the panel says so.
    await expect.poll(() => panel().locator(".ai-empty h3").innerText(), { timeout: 30_000 }).toBe("Not connected yet");
    await page.evaluate(
      ({ base }) =>
        (window as unknown as { __zvApp: App }).__zvApp.settings.ai.updateAiSettings({ provider: "custom", customBase: base, models: { custom: "agent" }, abilities: {} }),
      { base: provider.base },
    );
    const under = panel().locator(".ai-under");
    await expect.poll(() => under.getByRole("button", { name: "Not tested yet" }).count()).toBe(1);
    expect(await under.getByText("Not connected: try again").count()).toBe(0);
    expect(await under.getByRole("button", { name: "agent" }).getAttribute("title")).toBe("Another OpenAI-compatible API. Click to change");
    await expect.poll(() => panel().locator(".ai-empty h3").innerText()).toBe("What should I work on?");
  });

  it("reads and measures the chart, draws at measured prices, sets an alert, trades, and is taken back after a reload", async () => {
    await useModel("agent");
    await openPanel();
    const before = await page.evaluate(() => (window as unknown as { __zvApp: App }).__zvApp.state.activeSelection());
    await ask("Analyse this chart and buy a little.");
    const answer = answers().last();
    await expect.poll(() => answer.locator(".ai-words").innerText(), { timeout: 60_000 }).toMatch(/^Bias up while above the range low of \d/);

    const chats = provider.requests().filter((r) => r.body?.model === "agent");
    const analysis = chats[1]!.body!.messages.find((m) => m.role === "tool" && String(m.content).includes("rangeHigh"));
    const frame = JSON.parse(String(analysis!.content)).frames[0];
    const state = await page.evaluate(() => {
      const a = (window as unknown as { __zvApp: App }).__zvApp;
      return {
        drawings: a.state.activeController()?.drawings?.store.list.map((d) => ({ type: d.type, by: d.by, price: d.points[0]?.p })) ?? [],
        alerts: a.alerts.alerts.alertList().map((x) => ({ price: x.price, name: x.name })),
        positions: a.state.practiceAccount.positions.length,
      };
    });
    expect(state.drawings).toContainEqual({ type: "hline", by: "ai", price: frame.rangeHigh.price });
    expect(state.alerts).toContainEqual({ price: frame.rangeLow.price, name: "AI Trader" });
    expect(state.positions).toBe(1);
    // The steps are listed, and the words are built as text.
    await answer.getByRole("button", { name: /steps/ }).click();
    expect(await answer.locator(".ai-steps li").allInnerTexts()).toEqual(
      expect.arrayContaining(["Reading the chart", "Measuring EURUSD on 1h".replace("EURUSD", before!.symbol), "Drawing a horizontal line: Range high"]),
    );
    expect(await answer.locator(".ai-words strong").innerText()).toBe("Bias up");

    // The journal outlives a reload of the window: undo still takes the answer back.
    await load();
    await openPanel();
    const again = answers().last();
    await again.getByRole("button", { name: "Undo these changes" }).click();
    await expect.poll(() => again.locator(".ai-undone").innerText()).toBe("Changes undone (practice trades stay)");
    const after = await page.evaluate(() => {
      const a = (window as unknown as { __zvApp: App }).__zvApp;
      return {
        selection: a.state.activeSelection(),
        ai: a.state.activeController()?.drawings?.store.list.filter((d) => d.by === "ai").length ?? 0,
        alerts: a.alerts.alerts.alertList().filter((x) => x.name === "AI Trader").length,
      };
    });
    expect(after).toEqual({ selection: before, ai: 0, alerts: 0 });
  });

  it("falls back to tool blocks in the text for a model without tools, and goes on without pictures for one that cannot see", async () => {
    await useModel("textonly");
    await openPanel();
    await ask("What is on the chart?");
    await expect.poll(() => answers().last().locator(".ai-words").innerText(), { timeout: 30_000 }).toMatch(/^The chart shows [A-Z]{6}\.$/);
    const text = provider.requests().filter((r) => r.body?.model === "textonly");
    expect(text.at(-1)!.body!.tools).toBeUndefined();
    expect(String(text.at(-1)!.body!.messages[0]!.content)).toContain("Using tools");

    await useModel("blind");
    await ask("Look at the chart.");
    await expect.poll(() => answers().last().locator(".ai-words").innerText(), { timeout: 30_000 }).toBe("Looked without a picture.");
    const last = provider.requests().filter((r) => r.body?.model === "blind").at(-1)!.body!;
    expect(JSON.stringify(last.messages)).not.toContain("image_url");
    expect(JSON.stringify(last.tools)).not.toContain("look_at_chart");
  });

  it("shows the model's markup as text and never runs it", async () => {
    await useModel("markup");
    await openPanel();
    await ask('<img src="y" onerror="window.__pwned = 3">');
    const words = answers().last().locator(".ai-words");
    await expect.poll(() => words.innerText(), { timeout: 30_000 }).toContain('<img src="x" onerror="window.__pwned = 1">');
    expect(await words.locator("img, script").count()).toBe(0);
    expect(await panel().locator(".ai-from-user").last().innerText()).toBe('<img src="y" onerror="window.__pwned = 3">');
    expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
  });

  it.each([
    ["e401", "The provider refused the key."],
    ["e402", "The provider says the account has no credit left."],
    ["missing", "Nothing answers at that address, or it does not know the model."],
    ["e429", "The provider says to slow down, or the plan's limit is used up."],
    ["e500", "The provider had a problem of its own (500)."],
  ])("tells the %s answer as a sentence", async (model, sentence) => {
    await useModel(model);
    await openPanel();
    await ask("Hello");
    await expect.poll(() => answers().last().getByRole("alert").innerText(), { timeout: 30_000 }).toContain(sentence);
  });

  it("stops a streaming answer and the provider sees its connection closed at once", async () => {
    await useModel("slow");
    await openPanel();
    await ask("Write forever.");
    await expect.poll(() => answers().last().locator(".ai-words").innerText(), { timeout: 30_000 }).toContain("word3");
    const closedBefore = provider.closedStreams().length;
    const pressed = Date.now();
    await panel().getByRole("button", { name: "Stop" }).click();
    await expect.poll(() => provider.closedStreams().length, { timeout: 10_000 }).toBe(closedBefore + 1);
    expect(provider.closedStreams().at(-1)!.at - pressed).toBeLessThan(1000);
    await expect.poll(() => answers().last().locator(".ai-stopped").innerText()).toBe("Stopped.");
  });

  it("builds a layout in a new tab, and undo closes that tab again", async () => {
    await useModel("layout");
    await openPanel();
    const tabs = () => page.evaluate(() => {
      const s = (window as unknown as { __zvApp: App }).__zvApp.state;
      return { count: s.tabs().length, active: s.activeTabId() };
    });
    const before = await tabs();
    await ask("Lay out 4h and 15m side by side in a new tab.");
    const answer = answers().last();
    await expect.poll(() => answer.locator(".ai-words").innerText(), { timeout: 60_000 }).toBe("Laid out in a new tab.");
    expect((await tabs()).count).toBe(before.count + 1);
    await answer.getByRole("button", { name: "Undo these changes" }).click();
    await expect.poll(() => answer.locator(".ai-undone").innerText()).toBe("Changes undone");
    expect(await tabs()).toEqual(before);
  });

  it("asks for a model before anything else, and offers requests for the chart's symbol once one is ready", async () => {
    await page.evaluate(() =>
      (window as unknown as { __zvApp: App }).__zvApp.settings.ai.updateAiSettings({ provider: "custom", customBase: "", models: {} }),
    );
    await openPanel();
    const empty = panel().locator(".ai-empty");
    await expect.poll(() => empty.locator("h3").innerText()).toBe("Connect a model first");
    expect(await empty.getByRole("button", { name: "Open AI Trader settings" }).count()).toBe(1);
    const box = panel().getByRole("textbox", { name: "Message to the AI Trader" });
    expect(await box.isDisabled()).toBe(true);
    expect(await box.getAttribute("placeholder")).toBe("Connect a model to begin");
    expect(await panel().locator(".ai-under").innerText()).toContain("No model is connected.");

    await useModel("agent");
    const newChat = panel().getByRole("button", { name: "New chat" });
    await expect.poll(() => newChat.isEnabled()).toBe(true);
    await newChat.click();
    await expect.poll(() => empty.locator("h3").innerText()).toBe("What should I work on?");
    const symbol = await page.evaluate(() => (window as unknown as { __zvApp: App }).__zvApp.state.activeSelection()!.symbol.split(/[.+#-]/)[0]);
    expect(await empty.locator(".ai-ideas button").allInnerTexts()).toEqual([
      `Analyze ${symbol} and draw a full professional analysis on the chart.`,
      `Show ${symbol} on the daily, 4 hour, 1 hour and 15 minute charts side by side and mark the key levels.`,
      `Find me a day trade on ${symbol}: entry, stop, target and the size for 1% risk.`,
      `What news and data are moving ${symbol}, and what is coming this week?`,
      "Scan my watchlist and tell me where the best setup is.",
    ]);
    expect(await box.getAttribute("placeholder")).toBe("Ask the AI Trader");
  });
});
