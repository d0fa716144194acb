// A page the end-to-end tests drive from outside: it calls the host's commands and reports
// what comes back over the WebSocket to ws://127.0.0.1:47810. The same file is served as the
// app's own content and, by the harness, from a loopback web server, so one driver covers both.
//
// Page to harness:
//   {kind: "hello", load, href}                      once, when the socket is open
//   {kind: "result", seq, ok, value, type}           the answer to one request
//   {kind: "event", event, payload, hasPayload, id}  one per host event a listener got
// Harness to page, each with a number `seq` the result repeats:
//   {op: "invoke", cmd, args}  calls the bridge; ok and value are the resolved value or the
//                              rejection reason, type is that reason's typeof
//   {op: "listen", event}      registers a listener for a host event
//   {op: "bump"}               adds one to a counter held in memory only; value: the counter
//   {op: "state"}              value: {load, counter, visibility}
//   {op: "navigate", url}      answers, then goes to url

const HARNESS = "ws://127.0.0.1:47810/";
// Tells this load apart from any other: a reloaded page would come back with another one.
const load = `${Date.now()}-${Math.random().toString(36).slice(2)}`;
let counter = 0;

const bridge = window.__VANTLE_INTERNALS__;
const socket = new WebSocket(HARNESS);
const send = (message) => socket.send(JSON.stringify(message));

function settle(promise) {
  return promise.then(
    (value) => ({ ok: true, value: value === undefined ? null : value }),
    (reason) => ({ ok: false, value: typeof reason === "string" ? reason : String(reason), type: typeof reason }),
  );
}

function listen(event) {
  const handler = bridge.transformCallback((message) => {
    send({ kind: "event", event: message.event, id: message.id, payload: message.payload ?? null,
           hasPayload: Object.prototype.hasOwnProperty.call(message, "payload") });
  });
  return bridge.invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler });
}

const operations = {
  invoke: (m) => settle(bridge.invoke(m.cmd, m.args ?? {})),
  listen: (m) => settle(listen(m.event)),
  bump: async () => ({ ok: true, value: ++counter }),
  state: async () => ({ ok: true, value: { load, counter, visibility: document.visibilityState } }),
  navigate: async (m) => {
    setTimeout(() => location.assign(m.url), 0);
    return { ok: true, value: null };
  },
};

socket.addEventListener("open", () => send({ kind: "hello", load, href: location.href }));
socket.addEventListener("message", async (event) => {
  const message = JSON.parse(event.data);
  const operation = operations[message.op];
  const result = operation
    ? await Promise.resolve(message).then(operation)
        .catch((error) => ({ ok: false, value: String(error), type: "exception" }))
    : { ok: false, value: `no operation ${message.op}`, type: "harness" };
  send({ kind: "result", seq: message.seq, ...result });
});
