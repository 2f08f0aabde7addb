// The window's core connection, opened by the page's HTML as the parser meets it (the build writes
// `openFirstSocket` into the page as an inline script): some 40 ms before the page's first script
// file has arrived and been parsed, with the socket's opening and the terminal list's answer
// behind it by the time that file runs. It asks for the terminal list as it opens and keeps what
// arrives until the page's first requests take the socket over (first-requests.ts). A page built
// without it (the development server's) opens its connection from its first requests.
import { corePort, coreToken, coreUrl, type SocketLike } from "../core/endpoint";

/** The socket the page's HTML opened, its address, and what arrived on it since, in order. */
export interface FirstSocket {
  ws: SocketLike;
  url: string;
  received: (string | ArrayBuffer)[];
}

/** Where the page's HTML leaves the socket: a promise, settled with null when none could be opened. */
const KEY = "__zentaviraFirstSocket";

type Holder = { [KEY]?: Promise<FirstSocket | null> };

/** Where the socket goes and how it is opened; the page's own by default, stand-ins in tests. */
export interface FirstSocketEnv {
  openSocket?: (url: string) => SocketLike;
  port?: () => Promise<number>;
  token?: () => Promise<string | null>;
  holder?: object;
}

/** Opens the connection and asks for the terminal list once it is open. */
export function openFirstSocket(env: FirstSocketEnv = {}): void {
  ((env.holder ?? globalThis) as Holder)[KEY] = (async () => {
    const port = await (env.port ?? corePort)();
    const token = await (env.token ?? coreToken)().catch(() => null);
    const url = coreUrl(port, token);
    const ws = (env.openSocket ?? ((u: string) => new WebSocket(u) as unknown as SocketLike))(url);
    ws.binaryType = "arraybuffer";
    const first: FirstSocket = { ws, url, received: [] };
    ws.onopen = () => ws.send('{"t":"terminals"}');
    ws.onmessage = (ev) => first.received.push(ev.data as string | ArrayBuffer);
    return first;
  })().catch(() => null);
}

/** The socket the page's HTML opened, or null when it opened none. */
export function firstSocket(holder: object = globalThis): Promise<FirstSocket | null> {
  return (holder as Holder)[KEY] ?? Promise.resolve(null);
}
