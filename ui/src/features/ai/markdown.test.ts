import { describe, expect, it } from "vitest";
import { readInline, readMarkdown, stepsSummary, suggestions, tokensText } from "./markdown";

describe("the answer's markdown", () => {
  it("groups numbered items into one list until a blank line, and reads headings and paragraphs", () => {
    const blocks = readMarkdown("## **Plan**\r\n1) Buy\n2) Sell\n\n3. Hold\nfirst line\nsecond line\n- a\n* b");
    expect(blocks.map((b) => b.kind)).toEqual(["heading", "numbers", "numbers", "para", "bullets"]);
    expect(blocks[0]).toEqual({ kind: "heading", inline: [{ kind: "text", text: "Plan" }] });
    expect(blocks[1]).toMatchObject({ items: [[{ text: "Buy" }], [{ text: "Sell" }]] });
    expect(blocks[3]).toEqual({ kind: "para", inline: [{ kind: "text", text: "first line second line" }] });
  });

  it("reads bold, code and emphasis, and leaves markup as text", () => {
    expect(readInline("**up** at `1.10` *maybe* 2 * 3 <b>x</b>")).toEqual([
      { kind: "bold", text: "up" },
      { kind: "text", text: " at " },
      { kind: "code", text: "1.10" },
      { kind: "text", text: " " },
      { kind: "em", text: "maybe" },
      { kind: "text", text: " 2 * 3 <b>x</b>" },
    ]);
  });
});

describe("the answer's foot and the suggestions", () => {
  it.each([
    [6234, "6.2k tokens"],
    [999, "999 tokens"],
    [1000, "1.0k tokens"],
  ])("%i tokens read as %s", (n, text) => expect(tokensText(n)).toBe(text));

  it("sums the steps and what they changed", () => {
    expect(stepsSummary(1, { drawings: 2, indicators: 0, alerts: 1, trades: 1 })).toBe("1 step, 2 drawings, 1 alert, 1 practice trade");
    expect(stepsSummary(3, { drawings: 0, indicators: 1, alerts: 0, trades: 0 })).toBe("3 steps, 1 indicator");
  });

  it("names the chart's symbol without the broker's suffix", () => {
    expect(suggestions("EURUSD.m")[0]).toBe("Analyze EURUSD and draw a full professional analysis on the chart.");
    expect(suggestions(null)[2]).toBe("Find me a day trade on XAUUSD: entry, stop, target and the size for 1% risk.");
  });
});
