import { afterEach, describe, expect, it, vi } from "vitest";

// A page's first Intl object sets up the browser's locale data, tens of milliseconds on the page's
// one thread; the code that runs before the first chart is painted must not make one when it loads.
describe("code loaded for the first chart", () => {
  afterEach(() => vi.restoreAllMocks());

  it("makes no Intl object when it loads", async () => {
    vi.resetModules();
    const made: string[] = [];
    for (const kind of ["NumberFormat", "DateTimeFormat", "Collator", "PluralRules"] as const) {
      const Real = Intl[kind] as unknown as new (...a: unknown[]) => object;
      vi.spyOn(Intl, kind).mockImplementation(function (...a: unknown[]) {
        made.push(kind);
        return new Real(...a);
      } as never);
    }
    await import("../engine/drawings");
    await import("../engine/drawings/catalogue");
    await import("../engine/markets/contract");
    await import("../engine/markets/clock");
    await import("../features/calendar/store");
    expect(made).toEqual([]);
    // The formatters are still made when first used.
    const { formatMoney } = await import("../engine/markets/contract");
    expect(formatMoney(1234.5, "USD")).toBe("+1,234.50 USD");
    expect(made).toEqual(["NumberFormat"]);
  });
});
