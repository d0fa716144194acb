// Reports what this page sees to the test harness, which listens on ws://127.0.0.1:47810 (a
// WebSocket to a loopback "ws:" address, itself one of the things under test). Messages:
//   {kind: "violation", ...}  one per securitypolicyviolation event
//   {kind: "report", ...}     once per page load, after every probe below has settled
// The harness answers a report with {} or {navigate: "<path>"}; the page then goes there.

const HARNESS = "ws://127.0.0.1:47810/";
// The service and content hosts of the end-to-end build, and a host the policy does not name.
const FETCHES = {
  service: "https://127.0.0.1:47811/probe",
  content: "https://127.0.0.1:47812/probe",
  outside: "https://127.0.0.1:47813/probe",
};
// Asset lookups as the web view makes them: the plain key, a percent-encoded key, another case.
const IMAGES = ["/logo.png", "/logo%2Epng", "/LOGO.PNG"];

const socket = new WebSocket(HARNESS);
const opened = new Promise((resolve, reject) => {
  socket.addEventListener("open", resolve, { once: true });
  socket.addEventListener("error", reject, { once: true });
});
const send = (message) => opened.then(() => socket.send(JSON.stringify({ path: location.pathname, ...message })));

document.addEventListener("securitypolicyviolation", (event) => {
  send({ kind: "violation", directive: event.effectiveDirective, blocked: event.blockedURI });
});

socket.addEventListener("message", (event) => {
  const answer = JSON.parse(event.data);
  if (answer.navigate) location.assign(answer.navigate);
});

async function probeFetch(url) {
  try {
    const response = await fetch(url, { cache: "no-store" });
    return { ok: true, status: response.status };
  } catch (error) {
    return { ok: false, error: String(error) };
  }
}

function probeImage(src) {
  return new Promise((resolve) => {
    const image = new Image();
    image.addEventListener("load", () => resolve({ loaded: true, width: image.naturalWidth }));
    image.addEventListener("error", () => resolve({ loaded: false }));
    image.src = src;
  });
}

function bumpCounter() {
  const count = Number(localStorage.getItem("e2e-counter") ?? "0") + 1;
  localStorage.setItem("e2e-counter", String(count));
  return count;
}

const counter = bumpCounter();
const names = Object.keys(FETCHES);
const fetches = await Promise.all(names.map((name) => probeFetch(FETCHES[name])));
const images = await Promise.all(IMAGES.map(probeImage));

send({
  kind: "report",
  lang: document.documentElement.lang,
  title: document.title,
  hasRoot: document.getElementById("root") !== null,
  stylesheet: getComputedStyle(document.getElementById("root")).getPropertyValue("--stylesheet").trim(),
  inlineScriptRan: window.inlineScriptRan === true,
  viewport: [window.innerWidth, window.innerHeight],
  fetch: Object.fromEntries(names.map((name, i) => [name, fetches[i]])),
  images: Object.fromEntries(IMAGES.map((src, i) => [src, images[i]])),
  counter,
});
