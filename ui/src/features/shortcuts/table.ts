// The keyboard shortcuts as the dialog lists them. The keys themselves are handled where they
// act (the window, the chart, the replay); this table only describes them, in this order.

export interface ShortcutSection {
  title: string;
  rows: { keys: string; action: string }[];
}

const section = (title: string, rows: [keys: string, action: string][]): ShortcutSection => ({
  title,
  rows: rows.map(([keys, action]) => ({ keys, action })),
});

export const SHORTCUT_TABLE: readonly ShortcutSection[] = [
  section("Chart", [
    ["A to Z", "Search for a symbol"],
    ["0 to 9", "Change the timeframe (45, 30s, 2h, 3d)"],
    ["Alt + G", "Go to a date"],
    ["Alt + I", "Indicators"],
    ["Alt + S", "Save the chart as an image"],
    ["Left, Right", "Scroll through time"],
    ["Up, Down", "Zoom in and out"],
    ["End", "Jump to the newest bar"],
    ["F11", "Full screen"],
    ["Mouse wheel", "Zoom in and out"],
    ["Drag the price scale", "Stretch or squeeze prices"],
    ["Double-click the price scale", "Fit prices to the screen"],
    ["Right-click", "Orders, alerts and more at that price"],
  ]),
  section("Drawing", [
    ["Alt + T", "Trend line"],
    ["Alt + H", "Horizontal line"],
    ["Alt + V", "Vertical line"],
    ["Alt + F", "Fibonacci retracement"],
    ["Alt + R", "Rectangle"],
    ["Alt + C", "Parallel channel"],
    ["Alt + M", "Measure"],
    ["Alt + X", "Text"],
    ["Esc", "Back to the crosshair"],
    ["Delete", "Remove the selected drawing"],
    ["Ctrl + Z, Ctrl + Y", "Undo and redo"],
    ["Hold Ctrl", "Bypass the magnet"],
    ["Hold Shift", "Keep the line being drawn level, upright or on the diagonal"],
  ]),
  section("Replay", [
    ["Space", "Play or pause"],
    ["Shift + Right", "One step forward"],
    ["Shift + Left", "One step back"],
  ]),
];
