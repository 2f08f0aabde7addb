// The pages' file server for bench/app, in a process of its own: the bench's own process is busy
// driving the browser (and, with --profile, taking in its trace) while a page loads, and a file
// answer must not wait behind that, as the shell's answers do not. It prints its loopback port,
// then takes one command a line on its input: `serve DIR` (answered `ok` once DIR's files are read
// into memory) makes DIR the folder it serves from then on; `none` serves nothing.

import { createServer } from "node:http";
import { readdirSync, readFileSync } from "node:fs";
import { extname, join, normalize, relative } from "node:path";
import { createInterface } from "node:readline";

// The types the shell sends for the files the pages are built with.
const TYPES = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".mjs": "text/javascript",
  ".css": "text/css",
  ".json": "application/json",
  ".map": "application/json",
  ".png": "image/png",
  ".jpg": "image/jpeg",
  ".svg": "image/svg+xml",
  ".webp": "image/webp",
  ".ico": "image/x-icon",
  ".gif": "image/gif",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
  ".ttf": "font/ttf",
  ".wasm": "application/wasm",
  ".txt": "text/plain",
};

/** Every file under `dir` by its page path ("/assets/x.js"), with its type and bytes. */
function readFolder(dir) {
  const files = new Map();
  const walk = (d) => {
    for (const e of readdirSync(d, { withFileTypes: true })) {
      const full = join(d, e.name);
      if (e.isDirectory()) walk(full);
      else if (e.isFile()) {
        const body = readFileSync(full);
        files.set(`/${relative(dir, full).split("\\").join("/")}`, {
          head: { "Content-Type": TYPES[extname(full).toLowerCase()] ?? "application/octet-stream", "Content-Length": body.length },
          body,
        });
      }
    }
  };
  walk(dir);
  return files;
}

let served = null;
const server = createServer((req, res) => {
  // As the shell answers: the path without its query, the main page for "/" and for any path
  // that names no file, and nothing when there is no main page either.
  let path;
  try {
    path = normalize(decodeURIComponent(new URL(req.url, "http://page").pathname));
  } catch {
    res.writeHead(400).end();
    return;
  }
  const file = served && (served.get(path === "/" ? "/index.html" : path) ?? served.get("/index.html"));
  if (!file) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, file.head);
  res.end(file.body);
});

server.listen(0, "127.0.0.1", () => {
  process.stdout.write(`${server.address().port}\n`);
  createInterface({ input: process.stdin }).on("line", (line) => {
    if (line === "none") served = null;
    else if (line.startsWith("serve ")) served = readFolder(line.slice(6));
    process.stdout.write("ok\n");
  });
  // The bench ends this process by closing its input (or by a signal).
  process.stdin.on("end", () => process.exit(0));
});
