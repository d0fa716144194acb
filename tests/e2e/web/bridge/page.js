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
//   {op: "listen", event}            listens to a host event; each delivery is reported as
//                                    {kind: "event", event, payload}
//   {op: "flood", folder, calls, navigateAfter?, to?}
//                                    answers at once, then calls plugin:fs|write_text_file into
//                                    folder/<n>.txt `calls` times (0: until the page is gone),
//                                    many at a time; once navigateAfter calls are answered it
//                                    goes to `to` and keeps calling. Reports
//                                    {kind: "flood", phase, sent, answered, admitted, refused,
//                                     answeredSinceNavigating} every 250 answers and when done,
//                                    and {…, phase: "progress"} every second meanwhile
//   {op: "raw_invoke", cmd, nesting, timeout}
//                                    hands the carrier a call of cmd, written by hand, whose
//                                    argument `value` is `nesting` arrays deep, and answers with
//                                    the reply it gets for its id
//   {op: "catch_callbacks", count}   registers `count` callbacks; any call of one is reported
//                                    as {kind: "stray", id, data}
//   {op: "fetch", url}               value: {status, type, text} of fetch(url), or the error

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

// Files dropped on the page stay with it: the page does not navigate to them.
document.addEventListener("dragenter", (event) => event.preventDefault());
document.addEventListener("dragover", (event) => event.preventDefault());
document.addEventListener("drop", (event) => event.preventDefault());

function flood(m) {
  let sent = 0, answered = 0, admitted = 0, refused = 0, navigating = false, sinceNavigating = 0;
  const report = (phase) =>
    send({ kind: "flood", phase, sent, answered, admitted, refused, answeredSinceNavigating: sinceNavigating });
  const inFlight = 64;
  const one = () => {
    if (m.calls && sent >= m.calls) return;
    const n = sent++;
    bridge.invoke("plugin:fs|write_text_file", { path: `${m.folder}/${n}.txt`, data: String(n) }).then(
      () => admitted++,
      () => refused++,
    ).finally(() => {
      answered++;
      if (navigating) sinceNavigating++;
      if (answered % 250 === 0) report(navigating ? "navigating" : "calling");
      if (m.navigateAfter && !navigating && answered >= m.navigateAfter) {
        navigating = true;
        report("navigating");
        location.assign(m.to);
      }
      if (m.calls && answered === m.calls) {
        clearInterval(ticker);
        report("done");
      }
      one();
    });
  };
  // So that a flood that stalls says how far it got.
  const ticker = setInterval(() => report("progress"), 1000);
  // What the page knows when it goes, sent while it still can.
  window.addEventListener("pagehide", () => report("leaving"));
  for (let i = 0; i < inFlight; i++) one();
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

  listen: (m) => {
    const handler = bridge.transformCallback((message) =>
      send({ kind: "event", event: message.event, payload: message.payload ?? null }));
    return settle(bridge.invoke("plugin:event|listen", { event: m.event, target: { kind: "Any" }, handler }));
  },

  flood: async (m) => {
    flood(m);
    return { ok: true, value: null };
  },

  raw_invoke: (m) =>
    new Promise((resolve) => {
      const id = 900000 + m.seq;
      const body = `{"id":${id},"cmd":${JSON.stringify(m.cmd)},"args":{"value":` +
        "[".repeat(m.nesting) + "]".repeat(m.nesting) + "}}";
      const timer = setTimeout(() => {
        document.removeEventListener("vantle:reply", onReply);
        resolve({ ok: false, value: `no reply within ${m.timeout} ms`, type: "timeout" });
      }, m.timeout);
      const onReply = (e) => {
        const reply = JSON.parse(e.detail);
        if (reply.id !== id) return;
        clearTimeout(timer);
        document.removeEventListener("vantle:reply", onReply);
        resolve({ ok: reply.ok, value: reply.value, type: typeof reply.value });
      };
      document.addEventListener("vantle:reply", onReply);
      document.dispatchEvent(new CustomEvent("vantle:invoke", { detail: body }));
    }),

  catch_callbacks: async (m) => {
    const ids = [];
    for (let i = 0; i < m.count; i++) {
      const id = bridge.transformCallback((data) => send({ kind: "stray", id, data }));
      ids.push(id);
    }
    return { ok: true, value: ids };
  },

  fetch: async (m) => {
    try {
      const response = await fetch(m.url);
      const text = await response.text();
      return { ok: true, value: { status: response.status, type: response.headers.get("Content-Type"), text } };
    } catch (error) {
      return { ok: false, value: String(error), type: "exception" };
    }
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
