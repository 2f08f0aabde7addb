import { describe, expect, it } from "vitest";
import { symbolMarks } from "./icons";
import { coinPictures, flagPictures } from "./pictures";

const flag = (code: string) => ({ src: flagPictures[code] });
const coin = (code: string) => ({ src: coinPictures[code] });
const disc = (text: string, bg: string, fg: string) => ({ text, bg, fg });
const au = disc("Au", "#e8b24a", "#3a2a05");

describe("symbolMarks", () => {
  it.each([
    ["XAUUSD", [au, flag("us")]],
    ["GOLD.m", [au]],
    ["XAGEUR", [disc("Ag", "#c3ced8", "#1d2731"), flag("eu")]],
    ["UKOIL", [disc("BRN", "#27323d", "#dce6ee")]],
    ["BTCUSDT", [coin("btc"), coin("usdt")]],
    ["ETHJPY", [coin("eth"), flag("jp")]],
    ["ETCUSD", [coin("etc"), flag("us")]],
    ["EURUSD.m", [flag("eu"), flag("us")]],
    ["USDRUB", [disc("US", "#18304a", "#dce6ee")]], // no rouble flag is held
    ["US500.cash", [flag("us")]],
    ["JPN225", [flag("jp")]],
    ["ABC", [disc("AB", "#18304a", "#dce6ee")]],
    ["#", [disc("#", "#18304a", "#dce6ee")]],
  ])("%s", (name, marks) => {
    expect(symbolMarks(name)).toEqual(marks);
  });
});

describe("held pictures", () => {
  it("every held flag and coin resolves to a distinct packaged picture", () => {
    const all = [...Object.values(flagPictures), ...Object.values(coinPictures)];
    expect(Object.keys(flagPictures)).toHaveLength(30);
    expect(Object.keys(coinPictures)).toHaveLength(24);
    for (const src of all) expect(src).toMatch(/\.svg$|^data:image\/svg\+xml/);
    expect(new Set(all).size).toBe(all.length);
  });
});
