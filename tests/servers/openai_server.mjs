#!/usr/bin/env node
// A loopback stand-in of an OpenAI-compatible chat-completions provider for tests, on Node's own
// http module. The test writes a script (script.json in --dir) that says, per model id, how each
// turn of a conversation is answered; the server reads it on every request, so a test may change
// it between requests. Every request is logged to requests.log (one JSON line each) and every
// stream the client closed before its end to closed.log.
//
// Script: { "models": { "<model id>": { "turns": [Turn, ...], "crlf"?: bool, "comments"?: bool } } }
// The turn answered is the number of assistant messages since the user's last own message (not
// the app's results or pictures); the last turn repeats.
// A turn is one of:
//   { "status": 401, "message"?: "..." }            an error status with an error body
//   { "text"?: "...", "toolCalls"?: [{ "name", "arguments" }], "usage"?: bool, "pieces"?: n }
//                                                    a stream: role delta, text deltas, tool calls
//                                                    split over chunks, a usage-only chunk, [DONE]
//   { "streamError": "message", "text"?: "..." }     text, then an error object inside the stream
//   { "nonStream": true, "text"?, "toolCalls"? }     one JSON answer although a stream was asked
//   { "abruptClose": true, "text"?: "..." }          some text, then the connection is cut
//   { "endless": true, "everyMs"?: n }               a delta every n ms until the client leaves
//   { "noTools": true, ...turn }                     400 "tools not supported" when tools are sent
//   { "noImages": true, ...turn }                    400 "image input not supported" for pictures
// Strings in a turn may hold {{result:<tool name>:<path>}}: the value at that dotted path in the
// JSON result of the latest call of that tool in the request's messages (so an answer can draw at
// a price the app measured).
//
// Like real providers, a request whose assistant tool calls are not each followed by exactly one
// tool message with its id is answered 400.

import { appendFileSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";

const args = process.argv.slice(2);
const dir = args[args.indexOf("--dir") + 1];
if (!dir || args.indexOf("--dir") < 0) {
  process.stderr.write("usage: openai_server.mjs --dir DIR\n");
  process.exit(2);
}

function script() {
  try {
    return JSON.parse(readFileSync(join(dir, "script.json"), "utf8"));
  } catch {
    return { models: {} };
  }
}

function log(file, record) {
  appendFileSync(join(dir, file), JSON.stringify(record) + "\n");
}

function errorBody(status, message, type = "invalid_request_error", code = null) {
  return JSON.stringify({ error: { message, type, code, status } });
}

const STATUS_TEXT = {
  400: "Bad request.",
  401: "Incorrect API key provided.",
  402: "Insufficient credits: add more to use this model.",
  404: "The model does not exist or you do not have access to it.",
  429: "Rate limit reached for requests. Please try again later.",
  500: "The server had an error while processing your request.",
};

/** Why a conversation would be refused: a tool call without exactly one answer, or an answer to no call. */
function toolOrderProblem(messages) {
  for (let i = 0; i < messages.length; i++) {
    const m = messages[i];
    if (m.role === "tool") return `Invalid parameter: messages with role 'tool' must be a response to a preceeding message with 'tool_calls'.`;
    if (m.role !== "assistant" || !Array.isArray(m.tool_calls) || m.tool_calls.length === 0) continue;
    const want = m.tool_calls.map((c) => c.id);
    const seen = [];
    let j = i + 1;
    for (; j < messages.length && messages[j].role === "tool"; j++) seen.push(messages[j].tool_call_id);
    const missing = want.filter((id) => !seen.includes(id));
    const extra = seen.filter((id) => !want.includes(id));
    const twice = seen.filter((id, k) => seen.indexOf(id) !== k);
    if (missing.length || extra.length || twice.length) {
      return `An assistant message with 'tool_calls' must be followed by tool messages responding to each 'tool_call_id'. The following tool_call_ids did not have response messages: ${missing.join(", ") || "(none)"}`;
    }
    i = j - 1;
  }
  return "";
}

function hasImage(messages) {
  return messages.some((m) => Array.isArray(m.content) && m.content.some((p) => p && p.type === "image_url"));
}

/** The JSON results of tool calls in the request, by tool name, latest last. */
function toolResults(messages) {
  const names = new Map();
  const results = new Map();
  for (const m of messages) {
    if (m.role === "assistant" && Array.isArray(m.tool_calls)) for (const c of m.tool_calls) names.set(c.id, c.function?.name);
    if (m.role === "tool") {
      const name = names.get(m.tool_call_id);
      try {
        results.set(name, JSON.parse(m.content));
      } catch {
        results.set(name, m.content);
      }
    }
    // Results of a model without tool calls come back as text: "Result of NAME:" and the result.
    if (m.role === "user" && typeof textOf(m) === "string") {
      for (const block of textOf(m).split("\n\n")) {
        const r = /^Result of ([^:\n]+):\n([\s\S]*)$/.exec(block);
        if (!r) continue;
        try {
          results.set(r[1], JSON.parse(r[2]));
        } catch {
          results.set(r[1], r[2]);
        }
      }
    }
  }
  return results;
}

function textOf(m) {
  if (typeof m.content === "string") return m.content;
  if (Array.isArray(m.content)) return m.content.filter((p) => p && p.type === "text").map((p) => p.text).join("\n\n");
  return "";
}

/** Assistant messages since the user's own last message: the turn of this request. */
function turnOf(messages) {
  let from = 0;
  messages.forEach((m, i) => {
    const t = textOf(m);
    if (m.role === "user" && !t.startsWith("(From the app") && !t.startsWith("Result of ")) from = i;
  });
  return messages.slice(from).filter((m) => m.role === "assistant").length;
}

function fill(value, results) {
  if (typeof value === "string") {
    const whole = /^\{\{result:([^:}]+):([^}]*)\}\}$/.exec(value);
    const look = (name, path) => path.split(".").filter(Boolean).reduce((v, k) => (v == null ? v : v[k]), results.get(name));
    if (whole) return look(whole[1], whole[2]);
    return value.replace(/\{\{result:([^:}]+):([^}]*)\}\}/g, (_, name, path) => String(look(name, path)));
  }
  if (Array.isArray(value)) return value.map((v) => fill(v, results));
  if (value && typeof value === "object") return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, fill(v, results)]));
  return value;
}

function pieces(text, n) {
  if (!text) return [];
  const size = Math.max(1, Math.ceil(text.length / n));
  const out = [];
  for (let i = 0; i < text.length; i += size) out.push(text.slice(i, i + size));
  return out;
}

function completion(model, turn) {
  const calls = (turn.toolCalls ?? []).map((c, i) => ({
    id: c.id ?? `call_${i + 1}`,
    type: "function",
    function: { name: c.name, arguments: typeof c.arguments === "string" ? c.arguments : JSON.stringify(c.arguments ?? {}) },
  }));
  return {
    id: "chatcmpl-loopback",
    object: "chat.completion",
    created: Math.floor(Date.now() / 1000),
    model,
    choices: [
      {
        index: 0,
        message: { role: "assistant", content: turn.text ?? null, ...(calls.length ? { tool_calls: calls } : {}) },
        finish_reason: calls.length ? "tool_calls" : "stop",
      },
    ],
    usage: { prompt_tokens: 10, completion_tokens: 5, total_tokens: 15 },
  };
}

function stream(res, model, turn, options) {
  const eol = options.crlf ? "\r\n" : "\n";
  res.writeHead(200, { "Content-Type": "text/event-stream", "Cache-Control": "no-cache", Connection: "keep-alive" });
  const send = (obj) => {
    if (options.comments) res.write(`: keep-alive${eol}event: message${eol}`);
    res.write(`data: ${typeof obj === "string" ? obj : JSON.stringify(obj)}${eol}${eol}`);
  };
  const chunk = (delta, finish = null) => ({
    id: "chatcmpl-loopback",
    object: "chat.completion.chunk",
    created: Math.floor(Date.now() / 1000),
    model,
    choices: [{ index: 0, delta, finish_reason: finish }],
  });
  let closedEarly = false;
  res.on("close", () => {
    if (!res.writableFinished) {
      closedEarly = true;
      log("closed.log", { model, at: Date.now() });
    }
  });

  send(chunk({ role: "assistant", content: "" }));
  if (turn.endless) {
    const every = turn.everyMs ?? 100;
    let n = 0;
    const timer = setInterval(() => {
      if (closedEarly) return clearInterval(timer);
      send(chunk({ content: `word${n++} ` }));
    }, every);
    // The response's close (not the request's, which ends with its body) is the client leaving.
    res.on("close", () => clearInterval(timer));
    return;
  }
  for (const p of pieces(turn.text ?? "", turn.pieces ?? 3)) send(chunk({ content: p }));
  if (turn.abruptClose) {
    // Cut once what was written has left, so the client sees a stream that stops mid-way.
    res.write("", () => res.socket?.destroy());
    return;
  }
  if (turn.streamError) {
    send({ error: { message: turn.streamError, type: "server_error" } });
    res.end();
    return;
  }
  const calls = turn.toolCalls ?? [];
  calls.forEach((c, index) => {
    const argsText = typeof c.arguments === "string" ? c.arguments : JSON.stringify(c.arguments ?? {});
    const name = c.name ?? "";
    const cut = Math.max(1, Math.floor(name.length / 2));
    // The name and the arguments arrive in pieces under one index, as streaming providers send them.
    send(chunk({ tool_calls: [{ index, id: c.id ?? `call_${index + 1}`, type: "function", function: { name: name.slice(0, cut), arguments: "" } }] }));
    send(chunk({ tool_calls: [{ index, function: { name: name.slice(cut) } }] }));
    for (const p of pieces(argsText, 3)) send(chunk({ tool_calls: [{ index, function: { arguments: p } }] }));
  });
  send(chunk({}, calls.length ? "tool_calls" : "stop"));
  if (turn.usage !== false) send({ id: "chatcmpl-loopback", object: "chat.completion.chunk", model, choices: [], usage: { prompt_tokens: 12, completion_tokens: 7, total_tokens: 19 } });
  send("[DONE]");
  res.end();
}

const server = createServer((req, res) => {
  let raw = "";
  req.setEncoding("utf8");
  req.on("data", (d) => (raw += d));
  req.on("end", () => {
    let body = null;
    try {
      body = raw ? JSON.parse(raw) : null;
    } catch {
      body = null;
    }
    log("requests.log", { method: req.method, path: req.url, headers: req.headers, body, at: Date.now() });
    const s = script();
    const models = s.models ?? {};
    const url = (req.url ?? "").split("?")[0];

    if (req.method === "GET" && url.endsWith("/models")) {
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify({ object: "list", data: Object.keys(models).map((id) => ({ id, object: "model", owned_by: "loopback" })) }));
      return;
    }
    if (req.method !== "POST" || !url.endsWith("/chat/completions")) {
      res.writeHead(404, { "Content-Type": "application/json" });
      res.end(errorBody(404, "Not found."));
      return;
    }
    if (!body || typeof body !== "object" || !Array.isArray(body.messages)) {
      res.writeHead(400, { "Content-Type": "application/json" });
      res.end(errorBody(400, "The request body must be a JSON object with messages."));
      return;
    }
    const entry = models[body.model];
    if (!entry) {
      res.writeHead(404, { "Content-Type": "application/json" });
      res.end(errorBody(404, `The model \`${body.model}\` does not exist or you do not have access to it.`, "invalid_request_error", "model_not_found"));
      return;
    }
    const problem = toolOrderProblem(body.messages);
    if (problem) {
      res.writeHead(400, { "Content-Type": "application/json" });
      res.end(errorBody(400, problem));
      return;
    }
    const turns = entry.turns ?? [];
    const done = turnOf(body.messages);
    const turn = fill(turns[Math.min(done, turns.length - 1)] ?? { text: "" }, toolResults(body.messages));

    if (turn.noTools && Array.isArray(body.tools) && body.tools.length) {
      res.writeHead(400, { "Content-Type": "application/json" });
      res.end(errorBody(400, "This model does not support tools (function calling).", "invalid_request_error", "tools_not_supported"));
      return;
    }
    if (turn.noImages && hasImage(body.messages)) {
      res.writeHead(400, { "Content-Type": "application/json" });
      res.end(errorBody(400, "Image input is not supported by this model.", "invalid_request_error", "image_not_supported"));
      return;
    }
    if (turn.status) {
      res.writeHead(turn.status, { "Content-Type": "application/json" });
      res.end(errorBody(turn.status, turn.message ?? STATUS_TEXT[turn.status] ?? "Error."));
      return;
    }
    if (turn.nonStream || !body.stream) {
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify(completion(body.model, turn)));
      return;
    }
    stream(res, body.model, turn, { crlf: !!entry.crlf, comments: !!entry.comments });
  });
});

server.listen(0, "127.0.0.1", () => {
  process.stdout.write(`PORT ${server.address().port}\n`);
});
process.on("SIGTERM", () => {
  server.closeAllConnections?.();
  server.close(() => process.exit(0));
});
