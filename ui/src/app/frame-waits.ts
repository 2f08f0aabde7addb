// How long the window page's start waits on the core before it draws its frame anyway. The page
// (page.tsx) waits so; the first look (first-look.ts), which holds the page's start, gives up on the
// same waits, so that a slow or absent core has the frame drawn no later than without the look.

/** The longest the frame waits for the core's first answer (the terminal list, on which the first bars are asked for). */
export const FRAME_WAIT_MS = 100;
/** The longest the frame then waits for the first chart's bars (and a new user's symbol list, which picks its symbol). */
export const FIRST_BARS_WAIT_MS = 100;
