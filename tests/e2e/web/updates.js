// The update tests' page: host.js's protocol over ws://127.0.0.1:47810, plus calls that pass a
// channel and report every message it receives.
//
// Page to harness:
//   {kind: "hello", load, href, version}         once, when the socket is open; version is
//                                                plugin:app|version (the build that runs)
//   {kind: "result", seq, ok, value}             the answer to one request
//   {kind: "channel", seq, message, text}        one per channel message, in order; text is
//                                                the message as JSON text
// Harness to page, each with a number `seq`:
//   {op: "invoke", cmd, args}                    calls the bridge
//   {op: "invoke_channel", cmd, args, key, listen}
//                                                calls it with a new Channel as args[key]; with
//                                                listen false the page stops listening to the
//                                                channel right after the call went out

const HARNESS = "ws://127.0.0.1:47810/";
const load = `${Date.now()}-${Math.random().toString(36).slice(2)}`;
const bridge = window.__VANTLE_INTERNALS__;
const socket = new WebSocket(HARNESS);
const send = (message) => socket.send(JSON.stringify(message));

function settle(promise) {
  return promise.then(
    (value) => ({ ok: true, value: value === undefined ? null : value }),
    (reason) => ({ ok: false, value: typeof reason === "string" ? reason : String(reason) }),
  );
}

const operations = {
  invoke: (m) => settle(bridge.invoke(m.cmd, m.args ?? {})),
  invoke_channel: (m) => {
    const channel = new bridge.Channel((message) =>
      send({ kind: "channel", seq: m.seq, message, text: JSON.stringify(message) }));
    const call = settle(bridge.invoke(m.cmd, { ...(m.args ?? {}), [m.key]: channel }));
    if (m.listen === false) bridge.unregisterCallback(channel.id);
    return call;
  },
};

socket.addEventListener("open", async () => {
  const version = await settle(bridge.invoke("plugin:app|version"));
  send({ kind: "hello", load, href: location.href, version: version.value });
});
socket.addEventListener("message", async (event) => {
  const message = JSON.parse(event.data);
  const operation = operations[message.op];
  const result = operation
    ? await Promise.resolve(message).then(operation)
        .catch((error) => ({ ok: false, value: String(error) }))
    : { ok: false, value: `no operation ${message.op}` };
  send({ kind: "result", seq: message.seq, ...result });
});
