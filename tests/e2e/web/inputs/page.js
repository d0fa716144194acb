// The page-input test page: what the page hands the host, through the bridge itself and
// through the modules of the shell's global object (window.__VANTLE__), as the web interface
// uses them. It speaks the protocol of ../host.js, so harness.HostPage drives it, with these
// operations besides "invoke" and "navigate":
//   {op: "module", module, fn, args}   calls window.__VANTLE__[module][fn](...args); value: the
//                                      answer (a resource as {rid}, bytes as an array)
//   {op: "all", calls: [{cmd, args}]}  makes every call at once; value: [{ok, value}] in order
//   {op: "start", cmd, args, tag}      makes the call and answers at once; the call's own
//                                      answer follows as {kind: "answer", tag, ok, value}

const HARNESS = "ws://127.0.0.1:47810/";
const load = `${Date.now()}-${Math.random().toString(36).slice(2)}`;
const bridge = window.__VANTLE_INTERNALS__;
const socket = new WebSocket(HARNESS);
const send = (message) => socket.send(JSON.stringify(message));

const plain = (value) =>
  value === undefined ? null
    : value instanceof Uint8Array ? Array.from(value)
      : value && typeof value === "object" && "rid" in value ? { rid: value.rid }
        : value;

function settle(promise) {
  return Promise.resolve(promise).then(
    (value) => ({ ok: true, value: plain(value) }),
    (reason) => ({ ok: false, value: typeof reason === "string" ? reason : String(reason), type: typeof reason }),
  );
}

const operations = {
  invoke: (m) => settle(bridge.invoke(m.cmd, m.args ?? {})),
  module: (m) => {
    const shell = window.__VANTLE__;
    const module = shell && shell[m.module];
    if (!module || typeof module[m.fn] !== "function") {
      return Promise.resolve({ ok: false, value: `no function ${m.module}.${m.fn}`, type: "harness" });
    }
    return settle(module[m.fn](...(m.args ?? [])));
  },
  all: async (m) => ({
    ok: true,
    value: await Promise.all(m.calls.map((c) => settle(bridge.invoke(c.cmd, c.args ?? {})))),
  }),
  start: async (m) => {
    settle(bridge.invoke(m.cmd, m.args ?? {})).then((answer) => send({ kind: "answer", tag: m.tag, ...answer }));
    return { ok: true, value: null };
  },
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
