// Runs in bridge/scripted.svg shown on its own: reports to ws://127.0.0.1:47810 whether the
// picture's inline script ran, whether the bridge is there, and what a call through it gets.
//   {kind: "svg", inlineRan, hasBridge, call: {ok, value}}
(() => {
  const bridge = window.__VANTLE_INTERNALS__;
  const socket = new WebSocket("ws://127.0.0.1:47810/");
  const report = (call) =>
    socket.send(JSON.stringify({ kind: "svg", inlineRan: window.inlineRan === true, hasBridge: !!bridge, call }));
  socket.addEventListener("open", () => {
    if (!bridge) return report(null);
    bridge.invoke("plugin:app|version").then(
      (value) => report({ ok: true, value }),
      (value) => report({ ok: false, value: String(value) }),
    );
  });
})();
