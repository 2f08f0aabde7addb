// The page's inline script (see first-socket.ts): the build bundles this file on its own.
import { openFirstSocket } from "./first-socket";

openFirstSocket();
