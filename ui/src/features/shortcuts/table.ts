// The keyboard shortcuts the dialog lists. The keys themselves are handled where they act.

export interface ShortcutSection {
  title: string;
  rows: { keys: string; action: string }[];
}

export const shortcutTable: readonly ShortcutSection[] = [
  {
    title: "Chart",
    rows: [
      { keys: "A to Z", action: "Search for a symbol" },
      { keys: "0 to 9", action: "Change the timeframe (45, 30s, 2h, 3d)" },
      { keys: "Alt + G", action: "Go to a date" },
      { keys: "Alt + I", action: "Indicators" },
      { keys: "Alt + S", action: "Save the chart as an image" },
      { keys: "Left, Right", action: "Scroll through time" },
      { keys: "Up, Down", action: "Zoom in and out" },
      { keys: "End", action: "Jump to the newest bar" },
      { keys: "F11", action: "Full screen" },
      { keys: "Mouse wheel", action: "Zoom in and out" },
      { keys: "Drag the price scale", action: "Stretch or squeeze prices" },
      { keys: "Double-click the price scale", action: "Fit prices to the screen" },
      { keys: "Right-click", action: "Orders, alerts and more at that price" },
    ],
  },
  {
    title: "Drawing",
    rows: [
      { keys: "Alt + T", action: "Trend line" },
      { keys: "Alt + H", action: "Horizontal line" },
      { keys: "Alt + V", action: "Vertical line" },
      { keys: "Alt + F", action: "Fibonacci retracement" },
      { keys: "Alt + R", action: "Rectangle" },
      { keys: "Alt + C", action: "Parallel channel" },
      { keys: "Alt + M", action: "Measure" },
      { keys: "Alt + X", action: "Text" },
      { keys: "Esc", action: "Back to the crosshair" },
      { keys: "Delete", action: "Remove the selected drawing" },
      { keys: "Ctrl + Z, Ctrl + Y", action: "Undo and redo" },
      { keys: "Hold Ctrl", action: "Bypass the magnet" },
      { keys: "Hold Shift", action: "Keep the line being drawn level, upright or on the diagonal" },
    ],
  },
  {
    title: "Replay",
    rows: [
      { keys: "Space", action: "Play or pause" },
      { keys: "Shift + Right", action: "One step forward" },
      { keys: "Shift + Left", action: "One step back" },
    ],
  },
];
