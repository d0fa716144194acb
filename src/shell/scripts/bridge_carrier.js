// Carries the page's calls to the host and their answers back. Runs in a world of its own in
// the main frame only, so that only the main frame's page can reach the host; the host learns
// which page calls from the web view, not from this script.
(() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vantle;
  if (!handler) return;
  document.addEventListener('vantle:invoke', (e) => {
    const body = e.detail;
    if (typeof body !== 'string') return;
    const answer = (text) => document.dispatchEvent(new CustomEvent('vantle:reply', { detail: text }));
    handler.postMessage(body).then(answer, (error) => {
      // Only a call the host could not read ends here; its id is looked up then, not before.
      let id = null;
      try {
        id = JSON.parse(body).id;
      } catch (_) {
        return;
      }
      answer(JSON.stringify({ id, ok: false, value: String(error && error.message ? error.message : error) }));
    });
  });
})();
