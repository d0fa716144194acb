// The desktop test page: a drag region with a button inside it, and a text field. It reports
// what it sees over a WebSocket of its own to ws://127.0.0.1:47810, beside host.js, which
// carries the bridge calls and the host's events.
//
// Page to harness:
//   {kind: "desktop-hello", load, dark}           once, when the socket is open
//   {kind: "keydown", key, ctrl, shift, alt, target, cancelled}   every keydown
//   {kind: "mousedown", target, detail, button}  every mousedown
//   {kind: "media", dark}                          prefers-color-scheme changed
//   {kind: "desktop-result", seq, value}           the answer to one request
// Harness to page, each with a number `seq` the result repeats:
//   {op: "cancel", keys}   from now on the keydown of these keys ("Control+w", "F11") is cancelled
//   {op: "layout"}         value: {viewport, bar, title, inside, field}: sizes and rectangles in CSS pixels
//   {op: "focus", id}      focuses that element (none: the page itself) and clears the selection
//   {op: "field"}          value: {value, start, end} of the text field
//   {op: "selection"}      value: the page's selected text
//   {op: "focus_of"}       value: the id of the element with the focus ("" for none)
//   {op: "dark"}           value: whether prefers-color-scheme is dark

const HARNESS = "ws://127.0.0.1:47810/";
const load = `${Date.now()}-${Math.random().toString(36).slice(2)}`;
const dark = window.matchMedia("(prefers-color-scheme: dark)");
let cancelled = new Set();

const socket = new WebSocket(HARNESS);
const opened = new Promise((resolve) => socket.addEventListener("open", resolve, { once: true }));
const send = (message) => opened.then(() => socket.send(JSON.stringify(message)));

function keyName(event) {
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  return (event.ctrlKey ? "Control+" : "") + (event.shiftKey ? "Shift+" : "") + (event.altKey ? "Alt+" : "") + key;
}

window.addEventListener("keydown", (event) => {
  const cancel = cancelled.has(keyName(event));
  if (cancel) event.preventDefault();
  send({ kind: "keydown", key: event.key, ctrl: event.ctrlKey, shift: event.shiftKey, alt: event.altKey,
         target: document.activeElement?.id ?? "", cancelled: cancel });
}, true);

window.addEventListener("mousedown", (event) => {
  send({ kind: "mousedown", target: event.target.id ?? "", detail: event.detail, button: event.button });
}, true);

dark.addEventListener("change", () => send({ kind: "media", dark: dark.matches }));

const rect = (id) => {
  const r = document.getElementById(id).getBoundingClientRect();
  return { x: r.x, y: r.y, width: r.width, height: r.height };
};

const operations = {
  cancel: (m) => { cancelled = new Set(m.keys); return null; },
  layout: () => ({ viewport: [window.innerWidth, window.innerHeight], bar: rect("bar"), title: rect("title"),
                   inside: rect("inside"),
                   field: rect("field") }),
  focus: (m) => {
    if (m.id) document.getElementById(m.id).focus();
    else document.activeElement?.blur();
    window.getSelection().removeAllRanges();
    return document.activeElement?.id ?? "";
  },
  field: () => {
    const field = document.getElementById("field");
    return { value: field.value, start: field.selectionStart, end: field.selectionEnd };
  },
  selection: () => window.getSelection().toString(),
  focus_of: () => document.activeElement?.id ?? "",
  dark: () => dark.matches,
};

socket.addEventListener("open", () => send({ kind: "desktop-hello", load, dark: dark.matches }));
socket.addEventListener("message", (event) => {
  const message = JSON.parse(event.data);
  const operation = operations[message.op];
  let value;
  try {
    value = operation ? operation(message) : `no operation ${message.op}`;
  } catch (error) {
    value = `failed: ${error}`;
  }
  send({ kind: "desktop-result", seq: message.seq, value: value ?? null });
});
