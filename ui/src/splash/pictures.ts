// The slide pictures, drawn as inline vector pictures so the splash needs nothing beyond its
// own module to show them.

const svg = (body: string) =>
  `<svg viewBox="0 0 760 440" preserveAspectRatio="xMaxYMid slice" xmlns="http://www.w3.org/2000/svg" aria-hidden="true">${body}</svg>`;

function candles(x0: number, y0: number, n: number, seed: number, w = 14, gap = 8): string {
  let out = "";
  let price = y0;
  let s = seed;
  for (let i = 0; i < n; i++) {
    s = (s * 9301 + 49297) % 233280;
    const move = (s / 233280 - 0.48) * 46;
    const open = price;
    const close = price - move;
    const hi = Math.min(open, close) - 8 - (s % 13);
    const lo = Math.max(open, close) + 8 + (s % 11);
    const up = close < open;
    const x = x0 + i * (w + gap);
    const col = up ? "#4fc3a1" : "#f06a6a";
    out += `<line x1="${x + w / 2}" y1="${hi}" x2="${x + w / 2}" y2="${lo}" stroke="${col}" stroke-width="2"/>`;
    out += `<rect x="${x}" y="${Math.min(open, close)}" width="${w}" height="${Math.max(2, Math.abs(close - open))}" fill="${col}" rx="2"/>`;
    price = close;
  }
  return out;
}

const backdrop = `<rect width="760" height="440" fill="#0c1724"/>`;

/** Brokers: three terminal windows side by side. */
const brokers = svg(
  backdrop +
    [0, 1, 2]
      .map((k) => {
        const x = 60 + k * 225;
        return `<rect x="${x}" y="90" width="200" height="250" rx="10" fill="#13263a" stroke="#24405c"/>` +
          `<rect x="${x}" y="90" width="200" height="28" rx="10" fill="#1b3450"/>` +
          `<circle cx="${x + 16}" cy="104" r="5" fill="#f0b44c"/>` +
          candles(x + 14, 230 + k * 10, 8, 11 + k * 7, 14, 9);
      })
      .join(""),
);

/** Replay: a chart with a play head. */
const replay = svg(
  backdrop +
    candles(50, 250, 18, 5, 18, 10) +
    `<line x1="420" y1="60" x2="420" y2="380" stroke="#6aa9ff" stroke-width="3" stroke-dasharray="8 6"/>` +
    `<rect x="300" y="370" width="240" height="44" rx="22" fill="#13263a" stroke="#24405c"/>` +
    `<path d="M405 380 L405 404 L427 392 Z" fill="#e8eef5"/>`,
);

/** AI: levels drawn over a chart by the assistant. */
const ai = svg(
  backdrop +
    candles(60, 240, 16, 23, 20, 12) +
    `<line x1="40" y1="170" x2="720" y2="170" stroke="#f0b44c" stroke-width="2" stroke-dasharray="10 6"/>` +
    `<line x1="40" y1="300" x2="720" y2="300" stroke="#6aa9ff" stroke-width="2" stroke-dasharray="10 6"/>` +
    `<circle cx="640" cy="110" r="34" fill="#1b3450" stroke="#6aa9ff" stroke-width="2"/>` +
    `<path d="M625 110 h30 M640 95 v30" stroke="#e8eef5" stroke-width="4" stroke-linecap="round"/>`,
);

export const slidePictures = [brokers, replay, ai];
