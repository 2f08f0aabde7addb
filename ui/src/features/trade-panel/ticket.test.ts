import { describe, expect, it } from "vitest";
import { readField, signedMoney, stepDecimals, stepVolume } from "./ticket";

const spec = { volMin: 0.01, volMax: 5, volStep: 0.01 };

describe("order ticket", () => {
  it.each([
    ["0.10", 0.1],
    [" 0,5 ", 0.5],
    ["", null],
    ["0", null],
    ["-1", null],
    ["abc", null],
  ])("reads %j as %s", (text, v) => {
    expect(readField(text)).toBe(v);
  });

  it("steps down nine times to the minimum and holds there", () => {
    let t = "0.10";
    for (let k = 0; k < 9; k++) t = stepVolume(t, -1, spec);
    expect(t).toBe("0.01");
    expect(stepVolume(t, -1, spec)).toBe("0.01");
  });

  it.each([
    ["", 1, spec, "0.01"],
    ["4.995", 1, spec, "5.00"],
    ["5", 1, spec, "5.00"],
    ["1", 1, { volMin: 0.5, volMax: 0, volStep: 0.5 }, "1.5"],
    ["0.2", -1, { volMin: 1, volMax: 100, volStep: 1 }, "1"],
    ["0.1", 1, undefined, "0.11"],
  ] as const)("steps %j by %i to %j", (text, dir, s, out) => {
    expect(stepVolume(text, dir, s)).toBe(out);
  });

  it("writes step decimals and signed amounts", () => {
    expect([0.01, 0.1, 0.5, 1, 0.001].map(stepDecimals)).toEqual([2, 1, 1, 0, 3]);
    expect([12.5, 0, -3].map(signedMoney)).toEqual(["+12.50", "+0.00", "-3.00"]);
  });
});
