// The splash page: the carousel with the boot's notes and progress, and the hand-over to the
// main window once the native half says the boot is over and the last slide has stood.
import "../kit/fonts";
import "./splash.css";
import { inDesktopShell, invoke, listen, startDragging } from "../platform";
import { logoUrl } from "../kit/logo";
import { slidePictures } from "./pictures";
import { LEAVE_FADE_MS, SplashTimeline, type BootNote } from "./timeline";

export const VERSION = "1.0.1";

const SLIDES: readonly { title: string; text: string }[] = [
  { title: "All your brokers on one chart platform", text: "Live charts from your own MetaTrader 5 terminals, side by side." },
  { title: "Replay the market, tick by tick", text: "Go back to any moment and practise on an account with nothing at risk." },
  { title: "An AI Trader that works on your charts", text: "It reads the market, draws the levels and sizes the trade while you watch." },
];

function el<K extends keyof HTMLElementTagNameMap>(tag: K, cls?: string, text?: string): HTMLElementTagNameMap[K] {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}

const root = document.getElementById("splash")!;
const card = el("div", "card");
const pictures = el("div", "pictures");
const pictureEls = slidePictures.map((p) => {
  const d = el("div");
  d.innerHTML = p; // our own vector pictures, never outside text
  pictures.append(d);
  return d;
});

const head = el("div", "head");
const logo = el("img", "logo");
logo.src = logoUrl;
logo.alt = "";
logo.width = 34;
logo.height = 34;
head.append(logo, el("span", "name", "Zentavira"), el("span", "version", `Version ${VERSION}`));

const texts = el("div", "texts");
texts.setAttribute("aria-live", "polite");
const textEls = SLIDES.map((s) => {
  const d = el("div", "text");
  d.append(el("h1", undefined, s.title), el("p", undefined, s.text));
  texts.append(d);
  return d;
});

const foot = el("div", "foot");
const row = el("div", "row");
const note = el("div", "note", "Starting Zentavira");
note.setAttribute("role", "status");
const dots = el("div", "dots");
const dotEls = SLIDES.map(() => {
  const d = el("span", "dot");
  dots.append(d);
  return d;
});
row.append(note, dots);
const bar = el("div", "bar");
bar.setAttribute("role", "progressbar");
bar.setAttribute("aria-label", "Loading");
bar.setAttribute("aria-valuemin", "0");
bar.setAttribute("aria-valuemax", "100");
const fill = el("div");
bar.append(fill);
foot.append(row, bar);

card.append(pictures, el("div", "scrim"), head, texts, foot);
root.append(card);

// The window has no frame: a press anywhere on the card moves it. The press lands on whatever
// lies on top (the scrim over the pictures, a title's text), so the card takes it from any of
// its parts; nothing on the splash is clickable.
card.addEventListener("mousedown", (e) => {
  if (e.button === 0) void startDragging().catch(() => {});
});

const inShell = inDesktopShell();
const timeline = new SplashTimeline(
  SLIDES.length,
  {
    now: () => performance.now(),
    after: (ms, fn) => {
      const t = setTimeout(fn, ms);
      return () => clearTimeout(t);
    },
  },
  {
    slide(index) {
      for (const list of [pictureEls, textEls, dotEls]) list.forEach((e, i) => e.classList.toggle("on", i === index));
    },
    status(text) {
      note.textContent = text;
    },
    progress(percent) {
      fill.style.width = `${percent}%`;
      bar.setAttribute("aria-valuenow", String(percent));
    },
    leave() {
      if (!inShell) return;
      root.classList.add("leaving");
      setTimeout(() => void invoke("boot_open").catch(() => {}), LEAVE_FADE_MS);
    },
  },
);
timeline.start();

if (inShell) {
  listen("boot-note", (payload) => timeline.note(payload as BootNote));
  void invoke<BootNote>("boot_state").then(
    (n) => timeline.note(n),
    () => {},
  );
} else {
  // A plain browser has no native half: walk through the steps a boot shows, then stand ready.
  const steps: [string, number][] = [
    ["Starting Zentavira", 0.08],
    ["Connecting to the data core", 0.3],
    ["Finding your broker terminals", 0.45],
    ["Starting RoboForex in the background", 0.6],
    ["Loading charts", 0.85],
  ];
  steps.forEach(([text, progress], k) => setTimeout(() => timeline.note({ text, progress, ready: false }), 500 + k * 650));
  setTimeout(() => timeline.note({ text: "Ready", progress: 1, ready: true }), 3750);
}
