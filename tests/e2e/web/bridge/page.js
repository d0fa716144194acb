// The command-bridge test page. The tests drive it from outside over the WebSocket to
// ws://127.0.0.1:47810: it calls the bridge, the page's replaced alert and its link clicks,
// and reports what comes back. The same file is served as the app's own content
// (app://localhost/bridge/index.html) and from a loopback web server, so one driver covers both.
//
// Page to harness:
//   {kind: "hello", load, href, hasBridge}             once, when the socket is open
//   {kind: "result", seq, ok, value, type}             the answer to one request
//   {kind: "click", seq, href, openerTook, trusted}    a click on a link placed by "place_link"
//   {kind: "channel", tag, message}                    one per message a channel received
// Harness to page, each with a number `seq` the result repeats:
//   {op: "invoke", cmd, args}        calls the bridge; value: the resolved value or the rejection
//                                    reason, type: that reason's typeof
//   {op: "event_round_trip", event, payload}
//                                    listens to event, emits it, and answers with the listener id
//                                    and the first delivery
//   {op: "alert", message}           calls alert(message); answers once it has returned
//   {op: "confirm", message}         the settled promise that confirm(message) returns
//   {op: "click", link, event}       puts a link (attributes `link`: href, target, inner) in the
//                                    page, dispatches a click with the init `event` on it (or on
//                                    its inner element) and answers whether the opener took it
//   {op: "place_link", href, target} puts a link over the whole page and answers once it is laid
//                                    out; the next click on it is reported as a "click" message
//   {op: "channel", cmd, args, key, tag}
//                                    calls cmd with a new Channel as args[key]; its messages are
//                                    reported with `tag`
//   {op: "navigate", url}            answers, then goes to url

const HARNESS = "ws://127.0.0.1:47810/";
const load = `${Date.now()}-${Math.random().toString(36).slice(2)}`;
const bridge = window.__VANTLE_INTERNALS__;
const socket = new WebSocket(HARNESS);
const send = (message) => socket.send(JSON.stringify(message));

function settle(promise) {
  return promise.then(
    (value) => ({ ok: true, value: value === undefined ? null : value }),
    (reason) => ({ ok: false, value: typeof reason === "string" ? reason : String(reason), type: typeof reason }),
  );
}

const within = (ms, what, promise) =>
  Promise.race([promise, new Promise((_, reject) => setTimeout(() => reject(`no ${what} within ${ms} ms`), ms))]);

// A click reaches the document before the opener's listener on window, and this page's own
// listener on window (added after the page scripts' one) after it: a click the opener took
// is cancelled between the two. A click it left is cancelled here, so that the test page
// stays where it is.
let clickSeen = null;
let cancelledBefore = false;
document.addEventListener("click", (event) => (cancelledBefore = event.defaultPrevented));
window.addEventListener("click", (event) => {
  const link = event.composedPath().find((node) => node.localName === "a");
  if (!link) return;
  const openerTook = event.defaultPrevented && !cancelledBefore;
  event.preventDefault();
  if (clickSeen) clickSeen(event, link, openerTook);
});

function makeLink({ href, target, inner, cancelOnLink }) {
  const link = document.createElement("a");
  link.setAttribute("href", href);
  if (target !== undefined) link.setAttribute("target", target);
  link.textContent = "链接";
  let clicked = link;
  if (inner) {
    clicked = document.createElement("span");
    clicked.textContent = "里面";
    link.replaceChildren(clicked);
  }
  if (cancelOnLink) link.addEventListener("click", (event) => event.preventDefault());
  document.body.append(link);
  return { link, clicked };
}

const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));

const operations = {
  invoke: (m) => settle(bridge.invoke(m.cmd, m.args ?? {})),

  event_round_trip: async (m) => {
    let deliver;
    const delivered = new Promise((resolve) => (deliver = resolve));
    const handler = bridge.transformCallback(deliver);
    try {
      const listener = await bridge.invoke("plugin:event|listen", { event: m.event, target: { kind: "Any" }, handler });
      await bridge.invoke("plugin:event|emit", { event: m.event, payload: m.payload });
      const delivery = await within(10000, `delivery of ${m.event}`, delivered);
      await bridge.invoke("plugin:event|unlisten", { event: m.event, eventId: listener });
      return { ok: true, value: { listener, delivery } };
    } catch (reason) {
      return { ok: false, value: String(reason), type: typeof reason };
    } finally {
      bridge.unregisterCallback(handler);
    }
  },

  confirm: (m) => settle(confirm(m.message)),

  alert: async (m) => {
    alert(m.message);
    return { ok: true, value: null };
  },

  click: async (m) => {
    const { link, clicked } = makeLink(m.link);
    let took = null;
    clickSeen = (_event, _link, openerTook) => (took = openerTook);
    try {
      clicked.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, composed: true, ...m.event }));
    } finally {
      clickSeen = null;
      link.remove();
    }
    return { ok: true, value: { openerTook: took } };
  },

  place_link: async (m) => {
    const { link } = makeLink({ href: m.href, target: m.target });
    link.style.cssText = "position: fixed; inset: 0; z-index: 1000; display: block; background: #eef";
    clickSeen = (event, seen, openerTook) => {
      if (seen !== link) return;
      clickSeen = null;
      link.remove();
      send({ kind: "click", seq: m.seq, href: link.href, openerTook, trusted: event.isTrusted });
    };
    await nextFrame();
    const box = link.getBoundingClientRect();
    return { ok: true, value: { width: box.width, height: box.height } };
  },

  channel: (m) => {
    const channel = new bridge.Channel((message) => send({ kind: "channel", tag: m.tag, message }));
    return settle(bridge.invoke(m.cmd, { ...(m.args ?? {}), [m.key]: channel }));
  },

  navigate: async (m) => {
    setTimeout(() => location.assign(m.url), 0);
    return { ok: true, value: null };
  },
};

socket.addEventListener("open", () => send({ kind: "hello", load, href: location.href, hasBridge: !!bridge }));
socket.addEventListener("message", async (event) => {
  const message = JSON.parse(event.data);
  const operation = operations[message.op];
  const result = operation
    ? await Promise.resolve(message).then(operation)
        .catch((error) => ({ ok: false, value: String(error), type: "exception" }))
    : { ok: false, value: `no operation ${message.op}`, type: "harness" };
  send({ kind: "result", seq: message.seq, ...result });
});
