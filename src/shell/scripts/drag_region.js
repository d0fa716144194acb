// Drag regions: the page's own title bar. A press of the primary button on an element that
// carries the attribute data-vantle-drag-region, or on anything inside one that is not a
// control, moves the window as a press on a title bar does; a double click there maximizes
// the window or restores it. Runs in the page's own world at the start of every load of the
// main frame, after the command bridge; the page keeps a press it cancels (preventDefault).
(() => {
  const bridge = window.__VANTLE_INTERNALS__;
  if (!bridge) return;
  const ATTRIBUTE = 'data-vantle-drag-region';
  // A press on one of these stays with the page, even inside a drag region.
  const CONTROLS = [
    'a[href]', 'area[href]', 'button', 'input', 'select', 'textarea', 'label', 'summary', 'option',
    'video[controls]', 'audio[controls]', '[contenteditable]:not([contenteditable="false"])',
    '[role="button"]', '[role="link"]', '[role="checkbox"]', '[role="menuitem"]', '[role="tab"]',
    '[role="textbox"]', '[role="slider"]', '[role="switch"]',
  ].join(',');

  function inDragRegion(event) {
    for (const node of event.composedPath()) {
      if (!(node instanceof Element)) continue;
      if (node.hasAttribute(ATTRIBUTE)) return true;
      if (node.matches(CONTROLS)) return false;
    }
    return false;
  }

  const quietly = (cmd) => bridge.invoke(cmd).catch(() => {});

  window.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || event.defaultPrevented || !inDragRegion(event)) return;
    if (event.detail === 2) quietly('plugin:window|internal_toggle_maximize');
    else if (event.detail === 1) quietly('plugin:window|start_dragging');
  });
})();
