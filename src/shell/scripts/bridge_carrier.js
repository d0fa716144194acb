// Carries the page's calls to the host and their answers back. Runs in a world of its own in
// the main frame only, so that only the main frame's page can reach the host.
//
// The host tells documents apart by a token it hands to each committed document here, in this
// world, where the page's own scripts cannot read it: every message goes out behind the token
// of the document that sends it, and calls made before the token has come wait for it. The
// host's callbacks name the token too, so that none reaches a document that came later.
(() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vantle;
  if (!handler) return;
  let token = null;
  let waiting = [];
  const answer = (text) => document.dispatchEvent(new CustomEvent('vantle:reply', { detail: text }));
  const post = (body) =>
    handler.postMessage(token + body).then(answer, (error) => {
      // Only a call the host could not read ends here; its id is looked up then, not before.
      let id = null;
      try {
        id = JSON.parse(body).id;
      } catch (_) {
        return;
      }
      answer(JSON.stringify({ id, ok: false, value: String(error && error.message ? error.message : error) }));
    });
  document.addEventListener('vantle:invoke', (e) => {
    const body = e.detail;
    if (typeof body !== 'string') return;
    if (token === null) waiting.push(body);
    else post(body);
  });
  const receive = (given) => {
    if (typeof given !== 'string') return;
    token = given;
    const queued = waiting;
    waiting = [];
    for (const body of queued) post(body);
  };
  Object.defineProperty(window, '__vantleDocument', { value: receive });
  Object.defineProperty(window, '__vantleCallback', {
    value: (given, detail) => {
      if (token !== null && given === token) document.dispatchEvent(new CustomEvent('vantle:callback', { detail }));
    },
  });
  // The token may have come before this script ran.
  if (typeof window.__vantleToken === 'string') receive(window.__vantleToken);
})();
