// Tells the start-up benchmark's driver when the page's load event has fired.
window.addEventListener("load", () => {
  const socket = new WebSocket("ws://127.0.0.1:47819/");
  socket.addEventListener("open", () => {
    socket.send(JSON.stringify({ event: "load", at: performance.now() }));
  });
});
