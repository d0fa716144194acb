// The shell's global script object, window.__VANTLE__: the core modules over the command
// bridge (window.__VANTLE_INTERNALS__). Every call answers with the command's JSON value or
// rejects with a plain string. The plug-in scripts that follow add their modules to it.
(() => {
  'use strict';
  const bridge = window.__VANTLE_INTERNALS__;
  if (!bridge || window.__VANTLE__) return;

  // ---- core: the bridge, with a seam for page tests (mocks) ----
  let mockHandler = null;
  function invoke(cmd, args = {}) {
    if (!mockHandler) return bridge.invoke(cmd, args);
    const handler = mockHandler;
    return new Promise((resolve) => resolve(handler(cmd, args)));
  }
  // Something the host holds for the page, named by a resource id.
  class Resource {
    constructor(rid) {
      Object.defineProperty(this, 'rid', { value: rid, enumerable: true });
    }
    close() {
      return invoke('plugin:resources|close', { rid: this.rid });
    }
  }
  const core = {
    invoke,
    transformCallback: bridge.transformCallback,
    unregisterCallback: bridge.unregisterCallback,
    Channel: bridge.Channel,
    Resource,
  };
  const mocks = {
    // handler(cmd, args) answers every call instead of the host: its value (or promise) is the
    // answer, what it throws is the failure.
    mockIPC(handler) {
      mockHandler = handler;
    },
    clearMocks() {
      mockHandler = null;
    },
  };

  // ---- dpi: logical units scale with the screen, physical ones are device pixels ----
  class LogicalSize {
    constructor(width, height) { this.width = width; this.height = height; }
    toLogical() { return this; }
    toPhysical(scale) { return new PhysicalSize(Math.round(this.width * scale), Math.round(this.height * scale)); }
  }
  class PhysicalSize {
    constructor(width, height) { this.width = width; this.height = height; }
    toPhysical() { return this; }
    toLogical(scale) { return new LogicalSize(this.width / scale, this.height / scale); }
  }
  class LogicalPosition {
    constructor(x, y) { this.x = x; this.y = y; }
    toLogical() { return this; }
    toPhysical(scale) { return new PhysicalPosition(Math.round(this.x * scale), Math.round(this.y * scale)); }
  }
  class PhysicalPosition {
    constructor(x, y) { this.x = x; this.y = y; }
    toPhysical() { return this; }
    toLogical(scale) { return new LogicalPosition(this.x / scale, this.y / scale); }
  }
  const dpi = { LogicalSize, PhysicalSize, LogicalPosition, PhysicalPosition };
  const sizeOf = (s) => new PhysicalSize(s.width, s.height);
  const positionOf = (p) => new PhysicalPosition(p.x, p.y);

  // ---- event ----
  const HostEvent = Object.freeze({
    menuNewChat: 'menu-new-chat',
    windowResized: 'vantle://resize',
    windowMoved: 'vantle://move',
    windowCloseRequested: 'vantle://close-requested',
    windowFocused: 'vantle://focus',
    windowBlurred: 'vantle://blur',
    windowScaleChanged: 'vantle://scale-change',
    windowThemeChanged: 'vantle://theme-change',
    dragEnter: 'vantle://drag-enter',
    dragOver: 'vantle://drag-over',
    dragDrop: 'vantle://drag-drop',
    dragLeave: 'vantle://drag-leave',
  });
  const CURRENT = 'main';
  const labelOf = (target) => (target == null ? CURRENT : typeof target === 'string' ? target : target.label);

  // handler receives {event, id, payload}; resolves with a function that stops listening.
  async function listen(event, handler, options = {}) {
    const callback = bridge.transformCallback(handler);
    let eventId;
    try {
      const target = options.target == null ? null : labelOf(options.target);
      eventId = await invoke('plugin:event|listen', { event, target, handler: callback });
    } catch (e) {
      bridge.unregisterCallback(callback);
      throw e;
    }
    let stopped = false;
    return () => {
      if (stopped) return Promise.resolve(null);
      stopped = true;
      bridge.unregisterCallback(callback);
      return invoke('plugin:event|unlisten', { event, eventId });
    };
  }
  async function once(event, handler, options) {
    let stop = null;
    let fired = false;
    stop = await listen(event, (e) => {
      if (fired) return;
      fired = true;
      if (stop) stop();
      handler(e);
    }, options);
    if (fired) stop();
    return stop;
  }
  const emit = (event, payload) => invoke('plugin:event|emit', { event, payload });
  const emitTo = (target, event, payload) => invoke('plugin:event|emit_to', { target: labelOf(target), event, payload });
  const eventModule = { HostEvent, listen, once, emit, emitTo };
  // Several listeners behind one stop function.
  async function listenAll(pairs, options) {
    const stops = await Promise.all(pairs.map(([name, fn]) => listen(name, fn, options)));
    return () => Promise.all(stops.map((stop) => stop()));
  }
  const withPayload = (handler, convert) => (e) => handler({ event: e.event, id: e.id, payload: convert(e.payload) });

  // ---- app ----
  const app = {
    getName: () => invoke('plugin:app|name'),
    getVersion: () => invoke('plugin:app|version'),
    getIdentifier: () => invoke('plugin:app|identifier'),
    getShellVersion: () => invoke('plugin:app|shell_version'),
    getBundleType: () => invoke('plugin:app|bundle_type'),
    supportsMultipleWindows: () => invoke('plugin:app|supports_multiple_windows'),
    // An application-level listener; its messages arrive on a channel.
    async addListener(event, handler) {
      const channel = new bridge.Channel(handler);
      await invoke('plugin:app|register_listener', { event, handler: channel });
      return { remove: () => invoke('plugin:app|remove_listener', { event, id: channel.id }) };
    },
  };

  // ---- image ----
  const bytesOf = (data) => Array.from(data instanceof ArrayBuffer ? new Uint8Array(data) : data);
  class Image extends Resource {
    static async new(rgba, width, height) {
      return new Image(await invoke('plugin:image|new', { rgba: bytesOf(rgba), width, height }));
    }
    static async fromBytes(bytes) {
      return new Image(await invoke('plugin:image|from_bytes', { bytes: bytesOf(bytes) }));
    }
    static async fromPath(path) {
      return new Image(await invoke('plugin:image|from_path', { path }));
    }
    async rgba() {
      return new Uint8Array(await invoke('plugin:image|rgba', { rid: this.rid }));
    }
    size() {
      return invoke('plugin:image|size', { rid: this.rid });
    }
  }
  // An icon argument: an image's rid (number), a file path (string), the bytes of a picture
  // file (array of numbers) or null.
  const iconArg = (icon) =>
    icon == null ? null : icon instanceof Image ? icon.rid
      : typeof icon === 'string' || typeof icon === 'number' ? icon : bytesOf(icon);

  // ---- menu: every entry is a resource with an id and a kind ----
  const entryRef = (entry) => [entry.rid, entry.kind];
  const menuCall = (entry, cmd, extra) => invoke('plugin:menu|' + cmd, Object.assign({ rid: entry.rid, kind: entry.kind }, extra));
  class MenuEntry extends Resource {
    constructor(rid, id, kind) {
      super(rid);
      Object.defineProperty(this, 'id', { value: id, enumerable: true });
      Object.defineProperty(this, 'kind', { value: kind, enumerable: true });
    }
  }
  async function newEntry(Kind, kind, options = {}) {
    const opts = Object.assign({}, options);
    const action = opts.action;
    delete opts.action;
    if (Array.isArray(opts.items)) opts.items = opts.items.map(entryRef);
    if ('icon' in opts) opts.icon = iconArg(opts.icon);
    const handler = typeof action === 'function' ? new bridge.Channel((id) => action(id)) : null;
    const [rid, id] = await invoke('plugin:menu|new', { kind, options: opts, handler });
    return new Kind(rid, id, kind);
  }
  const textMethods = {
    text() { return menuCall(this, 'text'); },
    setText(text) { return menuCall(this, 'set_text', { text }); },
  };
  const enabledMethods = {
    isEnabled() { return menuCall(this, 'is_enabled'); },
    setEnabled(enabled) { return menuCall(this, 'set_enabled', { enabled }); },
  };
  const iconMethods = {
    setIcon(icon) { return menuCall(this, 'set_icon', { icon: iconArg(icon) }); },
  };
  const containerMethods = {
    append(items) { return menuCall(this, 'append', { items: [].concat(items).map(entryRef) }); },
    prepend(items) { return menuCall(this, 'prepend', { items: [].concat(items).map(entryRef) }); },
    insert(items, position) { return menuCall(this, 'insert', { items: [].concat(items).map(entryRef), position }); },
    remove(item) { return menuCall(this, 'remove', { item: entryRef(item) }); },
    async removeAt(position) { return wrapEntry(await menuCall(this, 'remove_at', { position })); },
    async items() { return (await menuCall(this, 'items')).map(wrapEntry); },
    async get(id) { return wrapEntry(await menuCall(this, 'get', { id })); },
    // at: a position in the window (logical units); default: the pointer's position.
    popup(at, window) {
      return menuCall(this, 'popup', { at: at ? { x: at.x, y: at.y } : null, window: labelOf(window) });
    },
  };
  class Menu extends MenuEntry {
    static new(options) { return newEntry(Menu, 'menu', options); }
    static async default() {
      const [rid, id] = await invoke('plugin:menu|create_default');
      return new Menu(rid, id, 'menu');
    }
    setAsAppMenu() { return invoke('plugin:menu|set_as_app_menu', { rid: this.rid }); }
    setAsWindowMenu(window) { return invoke('plugin:menu|set_as_window_menu', { rid: this.rid, window: labelOf(window) }); }
  }
  class Submenu extends MenuEntry {
    static new(options) { return newEntry(Submenu, 'submenu', options); }
    setAsHelpMenu() { return invoke('plugin:menu|set_as_help_menu_for_nsapp', { rid: this.rid }); }
    setAsWindowsMenu() { return invoke('plugin:menu|set_as_windows_menu_for_nsapp', { rid: this.rid }); }
  }
  class MenuItem extends MenuEntry {
    static new(options) { return newEntry(MenuItem, 'item', options); }
    setAccelerator(accelerator) { return menuCall(this, 'set_accelerator', { accelerator }); }
  }
  class CheckMenuItem extends MenuItem {
    static new(options) { return newEntry(CheckMenuItem, 'check', options); }
    isChecked() { return menuCall(this, 'is_checked'); }
    setChecked(checked) { return menuCall(this, 'set_checked', { checked }); }
  }
  class IconMenuItem extends MenuItem {
    static new(options) { return newEntry(IconMenuItem, 'icon', options); }
  }
  // options.item names the system item: "separator", "copy", "paste", "quit" ...
  class PredefinedMenuItem extends MenuEntry {
    static new(options) { return newEntry(PredefinedMenuItem, 'predefined', options); }
  }
  Object.assign(Menu.prototype, containerMethods);
  Object.assign(Submenu.prototype, containerMethods, textMethods, enabledMethods, iconMethods);
  Object.assign(MenuItem.prototype, textMethods, enabledMethods);
  Object.assign(IconMenuItem.prototype, iconMethods);
  Object.assign(PredefinedMenuItem.prototype, textMethods);
  const entryKinds = { menu: Menu, submenu: Submenu, item: MenuItem, check: CheckMenuItem, icon: IconMenuItem, predefined: PredefinedMenuItem };
  // The host describes an entry as {rid, id, kind}.
  function wrapEntry(e) {
    if (!e) return null;
    const Kind = entryKinds[e.kind] || MenuEntry;
    return new Kind(e.rid, e.id, e.kind);
  }
  const menu = { Menu, Submenu, MenuItem, CheckMenuItem, IconMenuItem, PredefinedMenuItem };

  // ---- path: the user's folders and POSIX path helpers on "/" ----
  const BaseDirectory = Object.freeze({
    AppData: 'AppData', Home: 'Home', Temp: 'Temp', Download: 'Download', Desktop: 'Desktop',
    Document: 'Document', Picture: 'Picture', Video: 'Video',
  });
  const pathCall = (cmd, args) => invoke('plugin:path|' + cmd, args);
  const resolveDirectory = (directory, p) => pathCall('resolve_directory', p === undefined ? { directory } : { directory, path: p });
  const path = {
    BaseDirectory,
    sep: '/',
    delimiter: ':',
    resolveDirectory,
    appDataDir: () => resolveDirectory(BaseDirectory.AppData),
    homeDir: () => resolveDirectory(BaseDirectory.Home),
    tempDir: () => resolveDirectory(BaseDirectory.Temp),
    downloadDir: () => resolveDirectory(BaseDirectory.Download),
    desktopDir: () => resolveDirectory(BaseDirectory.Desktop),
    documentDir: () => resolveDirectory(BaseDirectory.Document),
    pictureDir: () => resolveDirectory(BaseDirectory.Picture),
    videoDir: () => resolveDirectory(BaseDirectory.Video),
    resolve: (...paths) => pathCall('resolve', { paths }),
    join: (...paths) => pathCall('join', { paths }),
    normalize: (p) => pathCall('normalize', { path: p }),
    dirname: (p) => pathCall('dirname', { path: p }),
    basename: (p, ext) => pathCall('basename', ext === undefined ? { path: p } : { path: p, ext }),
    extname: (p) => pathCall('extname', { path: p }),
    isAbsolute: (p) => pathCall('is_absolute', { path: p }),
  };

  // ---- tray ----
  class TrayIcon extends Resource {
    constructor(rid, id) {
      super(rid);
      Object.defineProperty(this, 'id', { value: id, enumerable: true });
    }
    // options: id, icon, menu, tooltip, title, iconAsTemplate, showMenuOnLeftClick, and
    // action(event), which receives the icon's clicks.
    static async new(options = {}) {
      const opts = Object.assign({}, options);
      const action = opts.action;
      delete opts.action;
      if ('icon' in opts) opts.icon = iconArg(opts.icon);
      if (opts.menu) opts.menu = entryRef(opts.menu);
      const handler = typeof action === 'function' ? new bridge.Channel(action) : null;
      const [rid, id] = await invoke('plugin:tray|new', { options: opts, handler });
      return new TrayIcon(rid, id);
    }
    static async getById(id) {
      const rid = await invoke('plugin:tray|get_by_id', { id });
      return rid == null ? null : new TrayIcon(rid, id);
    }
    static removeById(id) { return invoke('plugin:tray|remove_by_id', { id }); }
    set(cmd, value) { return invoke('plugin:tray|' + cmd, { rid: this.rid, value }); }
    setIcon(icon) { return this.set('set_icon', iconArg(icon)); }
    setIconWithAsTemplate(icon, asTemplate) {
      return invoke('plugin:tray|set_icon_with_as_template', { rid: this.rid, icon: iconArg(icon), asTemplate });
    }
    setMenu(m) { return this.set('set_menu', m ? entryRef(m) : null); }
    setTooltip(text) { return this.set('set_tooltip', text); }
    setTitle(text) { return this.set('set_title', text); }
    setVisible(visible) { return this.set('set_visible', visible); }
    setTempDirPath(dir) { return this.set('set_temp_dir_path', dir); }
    setIconAsTemplate(asTemplate) { return this.set('set_icon_as_template', asTemplate); }
    setShowMenuOnLeftClick(show) { return this.set('set_show_menu_on_left_click', show); }
  }
  const tray = { TrayIcon };

  // ---- window ----
  const monitorOf = (m) => m && { name: m.name, size: sizeOf(m.size), position: positionOf(m.position), scaleFactor: m.scaleFactor };
  const camel = (name) => name.replace(/_([a-z])/g, (_, c) => c.toUpperCase());
  class Window {
    constructor(label = CURRENT) {
      Object.defineProperty(this, 'label', { value: label, enumerable: true });
    }
    call(cmd, extra) { return invoke('plugin:window|' + cmd, Object.assign({ label: this.label }, extra)); }
    async innerSize() { return sizeOf(await this.call('inner_size')); }
    async outerSize() { return sizeOf(await this.call('outer_size')); }
    async innerPosition() { return positionOf(await this.call('inner_position')); }
    async outerPosition() { return positionOf(await this.call('outer_position')); }
    async currentMonitor() { return monitorOf(await this.call('current_monitor')); }
    toggleMaximize() { return this.call('internal_toggle_maximize'); }
    listen(event, handler) { return listen(event, handler, { target: this.label }); }
    once(event, handler) { return once(event, handler, { target: this.label }); }
    emit(event, payload) { return emit(event, payload); }
    emitTo(target, event, payload) { return emitTo(target, event, payload); }
    onResized(handler) { return this.listen(HostEvent.windowResized, withPayload(handler, sizeOf)); }
    onMoved(handler) { return this.listen(HostEvent.windowMoved, withPayload(handler, positionOf)); }
    onScaleChanged(handler) {
      return this.listen(HostEvent.windowScaleChanged,
        withPayload(handler, (p) => ({ scaleFactor: p.scaleFactor, size: sizeOf(p.size) })));
    }
    onThemeChanged(handler) { return this.listen(HostEvent.windowThemeChanged, handler); }
    onCloseRequested(handler) { return this.listen(HostEvent.windowCloseRequested, handler); }
    // handler receives payload true when the window gains the focus and false when it loses it.
    onFocusChanged(handler) {
      return listenAll([
        [HostEvent.windowFocused, withPayload(handler, () => true)],
        [HostEvent.windowBlurred, withPayload(handler, () => false)],
      ], { target: this.label });
    }
  }
  // Commands that answer a plain value, or nothing.
  for (const cmd of ['scale_factor', 'title', 'theme', 'activity_name', 'scene_identifier', 'close', 'hide', 'show',
    'minimize', 'set_focus', 'start_dragging']) {
    Window.prototype[camel(cmd)] = function () { return this.call(cmd); };
  }
  for (const flag of ['always_on_top', 'closable', 'decorated', 'enabled', 'focused', 'fullscreen', 'maximizable',
    'maximized', 'minimizable', 'minimized', 'resizable', 'visible']) {
    Window.prototype[camel('is_' + flag)] = function () { return this.call('is_' + flag); };
  }
  const current = new Window(CURRENT);
  const windowModule = {
    Window,
    getCurrentWindow: () => current,
    getAllWindows: async () => (await invoke('plugin:window|get_all_windows')).map((label) => new Window(label)),
    currentMonitor: () => current.currentMonitor(),
    primaryMonitor: async () => monitorOf(await current.call('primary_monitor')),
    availableMonitors: async () => (await current.call('available_monitors')).map(monitorOf),
    monitorFromPoint: async (x, y) => monitorOf(await current.call('monitor_from_point', { x, y })),
    cursorPosition: async () => positionOf(await current.call('cursor_position')),
  };

  // ---- webview ----
  // A drag over the web view: payload {type: "enter" | "over" | "drop" | "leave", paths, position}.
  const dragPayload = (type) => (p) => {
    const out = { type };
    if (p && p.paths) out.paths = p.paths;
    if (p && p.position) out.position = positionOf(p.position);
    return out;
  };
  const webviewMethods = {
    async position() { return positionOf(await invoke('plugin:webview|webview_position', { label: this.label })); },
    async size() { return sizeOf(await invoke('plugin:webview|webview_size', { label: this.label })); },
    toggleDevtools() { return invoke('plugin:webview|internal_toggle_devtools', { label: this.label }); },
    onDragDropEvent(handler) {
      return listenAll([
        [HostEvent.dragEnter, withPayload(handler, dragPayload('enter'))],
        [HostEvent.dragOver, withPayload(handler, dragPayload('over'))],
        [HostEvent.dragDrop, withPayload(handler, dragPayload('drop'))],
        [HostEvent.dragLeave, withPayload(handler, dragPayload('leave'))],
      ], { target: this.label });
    },
  };
  class Webview {
    constructor(label = CURRENT, windowLabel = label) {
      Object.defineProperty(this, 'label', { value: label, enumerable: true });
      Object.defineProperty(this, 'windowLabel', { value: windowLabel, enumerable: true });
    }
    get window() { return new Window(this.windowLabel); }
    listen(event, handler) { return listen(event, handler, { target: this.label }); }
    once(event, handler) { return once(event, handler, { target: this.label }); }
    emit(event, payload) { return emit(event, payload); }
    emitTo(target, event, payload) { return emitTo(target, event, payload); }
  }
  Object.assign(Webview.prototype, webviewMethods);
  const allWebviews = async () => invoke('plugin:webview|get_all_webviews');
  const webview = {
    Webview,
    getCurrentWebview: () => new Webview(CURRENT, CURRENT),
    getAllWebviews: async () => (await allWebviews()).map((w) => new Webview(w.label, w.windowLabel)),
  };

  // ---- webviewWindow: a window and the one web view it holds, under one label ----
  class WebviewWindow extends Window {}
  Object.assign(WebviewWindow.prototype, webviewMethods);
  const webviewWindow = {
    WebviewWindow,
    getCurrentWebviewWindow: () => new WebviewWindow(CURRENT),
    getAllWebviewWindows: async () =>
      (await allWebviews()).filter((w) => w.label === w.windowLabel).map((w) => new WebviewWindow(w.label)),
  };

  const api = {};
  const modules = {
    app, core, dpi, event: eventModule, image: { Image }, menu, mocks, path, tray, webview, webviewWindow,
    window: windowModule,
  };
  for (const name of Object.keys(modules)) {
    Object.defineProperty(api, name, { value: Object.freeze(modules[name]), enumerable: true });
  }
  Object.defineProperty(window, '__VANTLE__', { value: api });
})();
