// The bridge benchmark's page. In our program it calls "plugin:app|version" through the
// command bridge; in the bare WebKitGTK program it posts the same text to the script message
// handler "bench". Either way it makes rounds of sequential, awaited calls when the driver
// (ws://127.0.0.1:47820) asks, and reports how long each round took.
//
// Page to driver: {kind: "hello", bridge: "ours" | "bare" | "none"}
//                 {kind: "round", seq, ms, last}     ms: the round's time, last: its last answer
// Driver to page: {op: "round", seq, calls}

const DRIVER = "ws://127.0.0.1:47820/";
const COMMAND = "plugin:app|version";
// What our bridge's page side hands to the host for one call.
const BODY = JSON.stringify({ id: 1, cmd: COMMAND, args: {} });

const internals = window.__VANTLE_INTERNALS__;
const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.bench;
const bridge = internals ? "ours" : handler ? "bare" : "none";
const call = internals ? () => internals.invoke(COMMAND) : () => handler.postMessage(BODY);

async function round(calls) {
  let last = null;
  const start = performance.now();
  for (let i = 0; i < calls; i++) last = await call();
  return { ms: performance.now() - start, last };
}

const socket = new WebSocket(DRIVER);
const send = (message) => socket.send(JSON.stringify(message));
socket.addEventListener("open", () => send({ kind: "hello", bridge }));
socket.addEventListener("message", async (event) => {
  const request = JSON.parse(event.data);
  if (request.op !== "round") return;
  try {
    send({ kind: "round", seq: request.seq, ...(await round(request.calls)) });
  } catch (error) {
    send({ kind: "round", seq: request.seq, error: String(error) });
  }
});
