// The page scripts and the behaviour scripts, run in a fake page.
//
//   node page_scripts.test.mjs <folder>
//
// <folder> holds the scripts exactly as the program embeds them: page-1.js ... page-6.js in
// list order and behaviour-1.js, behaviour-2.js (the unit test PageScriptsInNode writes it).
// Each test builds a fresh page: a global object of its own (window), a fake document, and a
// fake command bridge that records every call and answers as the test says.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';

const folder = process.argv[2];
if (!folder) throw new Error('usage: node page_scripts.test.mjs <folder of embedded scripts>');
const read = (name) => ({ name, text: fs.readFileSync(path.join(folder, name), 'utf8') });
const pageScripts = [1, 2, 3, 4, 5, 6].map((i) => read(`page-${i}.js`));
const [alertConfirm, linkClicks] = [1, 2].map((i) => read(`behaviour-${i}.js`));
const pluginScripts = pageScripts.slice(1);

const CORE_MODULES = ['app', 'core', 'dpi', 'event', 'image', 'menu', 'mocks', 'path', 'tray', 'webview',
  'webviewWindow', 'window'];
const PLUGIN_MODULES = ['autostart', 'dialog', 'fs', 'opener', 'updater'];
const BASE = 'app://localhost/index.html';

// ---- the fake page ----

// The command bridge as the page sees it. Calls are recorded with their arguments as the host
// would receive them (through JSON); `respond(call)` decides each answer (default: null).
function fakeBridge() {
  const callbacks = new Map();
  let nextId = 1;
  const host = { calls: [], respond: (call) => call.resolve(null) };
  function transformCallback(fn, once = false) {
    const id = nextId++;
    callbacks.set(id, { fn, once });
    return id;
  }
  function unregisterCallback(id) {
    callbacks.delete(id);
  }
  class Channel {
    constructor(onmessage) {
      this.onmessage = onmessage || (() => {});
      this.id = transformCallback((m) => this.onmessage(m));
    }
    toJSON() {
      return '__CHANNEL__:' + this.id;
    }
  }
  function invoke(cmd, args = {}) {
    return new Promise((resolve, reject) => {
      const call = { cmd, args: JSON.parse(JSON.stringify(args)), resolve, reject };
      host.calls.push(call);
      host.respond(call);
    });
  }
  // What the host does to reach the page: run a callback, send on a channel.
  host.callback = (id, data) => {
    const entry = callbacks.get(id);
    if (!entry) return false;
    if (entry.once) callbacks.delete(id);
    entry.fn(data);
    return true;
  };
  host.send = (channelText, message) => host.callback(Number(String(channelText).split(':')[1]), message);
  host.sent = () => host.calls.map(({ cmd, args }) => ({ cmd, args }));
  host.internals = Object.freeze({ invoke, transformCallback, unregisterCallback, Channel });
  return host;
}

// An event target with capturing and bubbling listeners.
function eventTarget(node) {
  node.listeners = [];
  node.addEventListener = (type, fn, options) => {
    const capture = typeof options === 'boolean' ? options : !!(options && options.capture);
    node.listeners.push({ type, fn, capture });
  };
  return node;
}

function element(localName, attributes = {}, parent = null) {
  const node = eventTarget({ localName, parent });
  node.getAttribute = (k) => (k in attributes ? attributes[k] : null);
  node.hasAttribute = (k) => k in attributes;
  if (localName === 'a' && 'href' in attributes) {
    try {
      node.href = new URL(attributes.href, BASE).href;
    } catch (_) {
      node.href = attributes.href;
    }
  }
  return node;
}

function makePage({ bridge = true } = {}) {
  const host = fakeBridge();
  const context = vm.createContext({});
  const window = vm.runInContext('this', context);
  const errors = [];
  window.window = window;
  window.console = { error: (...a) => errors.push(a), warn() {}, log() {} };
  window.URL = URL;
  window.btoa = btoa;
  window.atob = atob;
  eventTarget(window);
  const document = element('#document');
  document.parent = window;
  document.baseURI = BASE;
  window.document = document;
  window.alert = function pageAlert() { return 'the page\'s own alert'; };
  window.confirm = function pageConfirm() { return true; };
  if (bridge) Object.defineProperty(window, '__VANTLE_INTERNALS__', { value: host.internals });
  const run = (script) => vm.runInContext(script.text, context, { filename: script.name });
  const evaluate = (code) => vm.runInContext(code, context);
  const body = element('body', {}, document);
  return { window, document, body, host, errors, run, evaluate, ownNames: () => Object.getOwnPropertyNames(window).sort() };
}

// Dispatches a click the way a browser does: capturing listeners from window down to the
// target, then bubbling ones from the target up to window.
function click(target, init = {}) {
  const route = [];
  for (let node = target; node; node = node.parent) route.push(node);
  const event = {
    type: 'click', button: 0, ctrlKey: false, shiftKey: false, metaKey: false, altKey: false, ...init,
    defaultPrevented: false,
    preventDefault() { this.defaultPrevented = true; },
    composedPath: () => route.slice(),
  };
  const fire = (node, capture) => {
    for (const l of node.listeners) if (l.type === 'click' && l.capture === capture) l.fn(event);
  };
  for (const node of route.slice().reverse()) fire(node, true);
  for (const node of route) fire(node, false);
  return event;
}

const settle = () => new Promise((resolve) => setImmediate(resolve));
const withAllScripts = () => {
  const page = makePage();
  for (const s of pageScripts) page.run(s);
  return page;
};

// ---- the global object and the order of the scripts ----

test('the plug-in scripts add nothing and throw nothing without the global object', () => {
  for (const bridge of [true, false]) {
    for (const script of pluginScripts) {
      const page = makePage({ bridge });
      const before = page.ownNames();
      assert.doesNotThrow(() => page.run(script), script.name);
      assert.deepEqual(page.ownNames(), before, script.name);
      assert.equal(page.window.__VANTLE__, undefined, script.name);
      assert.deepEqual(page.host.calls, [], script.name);
    }
  }
});

test('without the bridge there is no global object, and nothing throws', () => {
  const page = makePage({ bridge: false });
  for (const s of [...pageScripts, alertConfirm, linkClicks]) assert.doesNotThrow(() => page.run(s), s.name);
  assert.equal(page.window.__VANTLE__, undefined);
});

test('each script in list order adds its module, read-only', () => {
  const page = makePage();
  const expected = [...CORE_MODULES];
  pageScripts.forEach((script, i) => {
    page.run(script);
    if (i > 0) expected.push(PLUGIN_MODULES[i - 1]);
    const shell = page.window.__VANTLE__;
    assert.ok(shell, script.name);
    assert.deepEqual(Object.keys(shell).sort(), [...expected].sort(), script.name);
  });
  const shell = page.window.__VANTLE__;
  for (const name of [...CORE_MODULES, ...PLUGIN_MODULES]) {
    const d = Object.getOwnPropertyDescriptor(shell, name);
    assert.equal(d.writable, false, name);
    assert.equal(d.configurable, false, name);
    assert.ok(Object.isFrozen(d.value), name);
  }
  // Sloppy-mode page code that tries to replace them changes nothing.
  page.evaluate('window.__VANTLE__ = {}; __VANTLE__.fs = null; delete __VANTLE__.opener;');
  assert.equal(page.window.__VANTLE__, shell);
  assert.ok(shell.fs && shell.opener);
  assert.equal(Object.getOwnPropertyDescriptor(page.window, '__VANTLE__').writable, false);
});

test('running the scripts again on the same page changes nothing', () => {
  const page = withAllScripts();
  const shell = page.window.__VANTLE__;
  const modules = Object.keys(shell).map((k) => shell[k]);
  for (const s of pageScripts) assert.doesNotThrow(() => page.run(s), s.name);
  assert.equal(page.window.__VANTLE__, shell);
  assert.deepEqual(Object.keys(shell).map((k) => shell[k]), modules);
});

// ---- calls: the command and the arguments each module sends ----

// [what the page calls, the command and arguments the host must receive]
const CALLS = [
  [(v) => v.autostart.enable(), 'plugin:autostart|enable', {}],
  [(v) => v.autostart.disable(), 'plugin:autostart|disable', {}],
  [(v) => v.autostart.isEnabled(), 'plugin:autostart|is_enabled', {}],
  [(v) => v.dialog.message('已保存', { title: '砚澜助手', kind: 'warning' }), 'plugin:dialog|message',
    { message: '已保存', title: '砚澜助手', kind: 'warning' }],
  [(v) => v.dialog.message(404, '错误'), 'plugin:dialog|message', { message: '404', title: '错误' }],
  [(v) => v.dialog.ask('继续？'), 'plugin:dialog|ask', { message: '继续？' }],
  [(v) => v.dialog.confirm('删除？', { okLabel: '删除', cancelLabel: '取消' }), 'plugin:dialog|confirm',
    { message: '删除？', okLabel: '删除', cancelLabel: '取消' }],
  [(v) => v.dialog.open({ directory: true, title: '选择文件夹', bogus: 1 }), 'plugin:dialog|open',
    { directory: true, title: '选择文件夹' }],
  [(v) => v.dialog.save({ defaultPath: 'notes.md', filters: [{ name: 'Markdown', extensions: ['md'] }] }),
    'plugin:dialog|save', { defaultPath: 'notes.md', filters: [{ name: 'Markdown', extensions: ['md'] }] }],
  [(v) => v.opener.openUrl('https://example.com/'), 'plugin:opener|open_url', { url: 'https://example.com/' }],
  [(v) => v.opener.openUrl('https://example.com/', 'org.gnome.Epiphany'), 'plugin:opener|open_url',
    { url: 'https://example.com/', with: 'org.gnome.Epiphany' }],
  [(v) => v.opener.openPath('/home/u/a.pdf'), 'plugin:opener|open_path', { path: '/home/u/a.pdf' }],
  [(v) => v.opener.revealItemInDir('/home/u/a.pdf'), 'plugin:opener|reveal_item_in_dir', { paths: ['/home/u/a.pdf'] }],
  [(v) => v.fs.exists('/home/u/a.md'), 'plugin:fs|exists', { path: '/home/u/a.md' }],
  [(v) => v.fs.mkdir('/home/u/out', { recursive: true }), 'plugin:fs|mkdir',
    { path: '/home/u/out', options: { recursive: true } }],
  [(v) => v.fs.readDir('/home/u'), 'plugin:fs|read_dir', { path: '/home/u' }],
  [(v) => v.fs.readTextFile('/home/u/a.md'), 'plugin:fs|read_text_file', { path: '/home/u/a.md' }],
  [(v) => v.fs.remove('/home/u/out', { recursive: true }), 'plugin:fs|remove',
    { path: '/home/u/out', options: { recursive: true } }],
  [(v) => v.fs.writeFile('/home/u/a.bin', new Uint8Array([0, 255, 16, 128])), 'plugin:fs|write_file',
    { path: '/home/u/a.bin', data: 'AP8QgA==', options: {} }],
  [(v) => v.fs.writeFile('/home/u/a.bin', [104, 105], { append: true }), 'plugin:fs|write_file',
    { path: '/home/u/a.bin', data: 'aGk=', options: { append: true } }],
  [(v) => v.fs.writeTextFile('/home/u/a.md', '# 笔记', { create: false }), 'plugin:fs|write_text_file',
    { path: '/home/u/a.md', data: '# 笔记', options: { create: false } }],
  [(v) => v.fs.open('/home/u/log.txt', { write: true, append: true, create: true }), 'plugin:fs|open',
    { path: '/home/u/log.txt', options: { write: true, append: true, create: true } }],
  [(v) => v.path.join('/home/u', 'notes', '../a.md'), 'plugin:path|join', { paths: ['/home/u', 'notes', '../a.md'] }],
  [(v) => v.path.resolve('a', 'b'), 'plugin:path|resolve', { paths: ['a', 'b'] }],
  [(v) => v.path.basename('/a/b.txt', 'txt'), 'plugin:path|basename', { path: '/a/b.txt', ext: 'txt' }],
  [(v) => v.path.extname('/a/b.tar.gz'), 'plugin:path|extname', { path: '/a/b.tar.gz' }],
  [(v) => v.path.isAbsolute('a'), 'plugin:path|is_absolute', { path: 'a' }],
  [(v) => v.path.documentDir(), 'plugin:path|resolve_directory', { directory: 'Document' }],
  [(v) => v.path.appDataDir(), 'plugin:path|resolve_directory', { directory: 'AppData' }],
  [(v) => v.updater.check(), 'plugin:updater|check', {}],
  [(v) => v.event.emit('chat-saved', { id: 3 }), 'plugin:event|emit', { event: 'chat-saved', payload: { id: 3 } }],
  [(v) => v.event.emitTo('main', 'chat-saved', null), 'plugin:event|emit_to',
    { target: 'main', event: 'chat-saved', payload: null }],
  [(v) => v.window.getCurrentWindow().isMaximized(), 'plugin:window|is_maximized', { label: 'main' }],
  [(v) => v.window.getCurrentWindow().toggleMaximize(), 'plugin:window|internal_toggle_maximize', { label: 'main' }],
  [(v) => v.window.getCurrentWindow().startDragging(), 'plugin:window|start_dragging', { label: 'main' }],
  [(v) => v.webview.getCurrentWebview().toggleDevtools(), 'plugin:webview|internal_toggle_devtools', { label: 'main' }],
  [(v) => v.app.getShellVersion(), 'plugin:app|shell_version', {}],
  [(v) => v.image.Image.fromBytes(new Uint8Array([137, 80, 78, 71])), 'plugin:image|from_bytes',
    { bytes: [137, 80, 78, 71] }],
  [(v) => new v.tray.TrayIcon(4, 'main-tray').setIconWithAsTemplate('/home/u/icon.png', true),
    'plugin:tray|set_icon_with_as_template', { rid: 4, icon: '/home/u/icon.png', asTemplate: true }],
  [(v) => new v.tray.TrayIcon(4, 'main-tray').setIcon([137, 80]), 'plugin:tray|set_icon', { rid: 4, value: [137, 80] }],
];

test('every module call reaches its command with the facility\'s argument shape', async () => {
  for (const [call, cmd, args] of CALLS) {
    const page = withAllScripts();
    page.host.respond = (c) => c.resolve(/from_bytes|fs\|open/.test(c.cmd) ? 5 : null);
    await call(page.window.__VANTLE__);
    assert.deepEqual(page.host.sent(), [{ cmd, args }], String(call));
  }
});

test('a refusal reaches the page as the host\'s plain text', async () => {
  const page = withAllScripts();
  const refusal = 'Command plugin:dialog|confirm not allowed by the permission set';
  page.host.respond = (c) => c.reject(refusal);
  await assert.rejects(page.window.__VANTLE__.dialog.confirm('删除？'), (e) => e === refusal);
});

// ---- answers the modules convert ----

test('file bytes travel as Base64 and come back as the same bytes', async () => {
  const page = withAllScripts();
  const { fs } = page.window.__VANTLE__;
  const bytes = Uint8Array.from({ length: 70000 }, (_, i) => (i * 7919) % 256);
  let stored = null;
  page.host.respond = (c) => {
    if (c.cmd === 'plugin:fs|write_file') stored = c.args.data;
    c.resolve(c.cmd === 'plugin:fs|read_file' ? stored : null);
  };
  await fs.writeFile('/home/u/a.bin', bytes);
  assert.equal(stored, Buffer.from(bytes).toString('base64'));
  const back = await fs.readFile('/home/u/a.bin');
  assert.equal(back.constructor.name, 'Uint8Array');
  assert.deepEqual([...back], [...bytes]);
});

test('a path under baseDir is resolved by the host first', async () => {
  const page = withAllScripts();
  page.host.respond = (c) =>
    c.resolve(c.cmd === 'plugin:path|resolve_directory' ? '/home/u/.local/share/app/' + c.args.path : true);
  const { fs, path } = page.window.__VANTLE__;
  assert.equal(await fs.exists('chats/1.json', { baseDir: path.BaseDirectory.AppData }), true);
  assert.deepEqual(page.host.sent(), [
    { cmd: 'plugin:path|resolve_directory', args: { directory: 'AppData', path: 'chats/1.json' } },
    { cmd: 'plugin:fs|exists', args: { path: '/home/u/.local/share/app/chats/1.json' } },
  ]);
});

test('the lines of a text file iterate to the end; leaving early closes the reader', async () => {
  for (const [stopAfter, expected, closes] of [[Infinity, ['一', '', 'three'], 0], [1, ['一'], 1]]) {
    const page = withAllScripts();
    const lines = ['一', '', 'three'];
    page.host.respond = (c) => {
      if (c.cmd === 'plugin:fs|read_text_file_lines') return c.resolve(12);
      if (c.cmd === 'plugin:fs|read_text_file_lines_next') {
        return c.resolve(lines.length ? [lines.shift(), false] : [null, true]);
      }
      c.resolve(null);
    };
    const seen = [];
    for await (const line of await page.window.__VANTLE__.fs.readTextFileLines('/home/u/a.txt')) {
      seen.push(line);
      if (seen.length >= stopAfter) break;
    }
    assert.deepEqual(seen, expected);
    const closed = page.host.sent().filter((c) => c.cmd === 'plugin:resources|close');
    assert.deepEqual(closed, closes ? [{ cmd: 'plugin:resources|close', args: { rid: 12 } }] : []);
    assert.ok(page.host.sent().filter((c) => c.cmd.endsWith('_next')).every((c) => c.args.rid === 12));
  }
});

test('sizes, positions and monitors arrive as screen-unit objects', async () => {
  const page = withAllScripts();
  const monitor = { name: 'DP-1', size: { width: 2560, height: 1440 }, position: { x: 0, y: 0 }, scaleFactor: 2 };
  const answers = {
    'plugin:window|inner_size': { width: 2000, height: 1360 },
    'plugin:window|outer_position': { x: 40, y: 20 },
    'plugin:window|current_monitor': monitor,
    'plugin:window|available_monitors': [monitor],
    'plugin:window|get_all_windows': ['main'],
  };
  page.host.respond = (c) => c.resolve(answers[c.cmd] ?? null);
  const { window: w, dpi } = page.window.__VANTLE__;
  const win = w.getCurrentWindow();
  const size = await win.innerSize();
  assert.ok(size instanceof dpi.PhysicalSize);
  assert.deepEqual({ ...size.toLogical(2) }, { width: 1000, height: 680 });
  const position = await win.outerPosition();
  assert.ok(position instanceof dpi.PhysicalPosition);
  assert.deepEqual({ ...position }, { x: 40, y: 20 });
  const current = await w.currentMonitor();
  assert.ok(current.size instanceof dpi.PhysicalSize && current.position instanceof dpi.PhysicalPosition);
  assert.equal(current.scaleFactor, 2);
  assert.equal((await w.availableMonitors()).length, 1);
  assert.deepEqual((await w.getAllWindows()).map((x) => x.label), ['main']);
  page.host.respond = (c) => c.resolve(null);
  assert.equal(await w.primaryMonitor(), null);
});

test('screen units convert both ways', () => {
  const { dpi } = withAllScripts().window.__VANTLE__;
  const cases = [
    [new dpi.LogicalSize(1000, 680).toPhysical(1.5), dpi.PhysicalSize, { width: 1500, height: 1020 }],
    [new dpi.LogicalSize(101, 33).toPhysical(1.25), dpi.PhysicalSize, { width: 126, height: 41 }],
    [new dpi.PhysicalSize(2000, 1360).toLogical(2), dpi.LogicalSize, { width: 1000, height: 680 }],
    [new dpi.LogicalPosition(10, 20).toPhysical(2), dpi.PhysicalPosition, { x: 20, y: 40 }],
    [new dpi.PhysicalPosition(15, 5).toLogical(2), dpi.LogicalPosition, { x: 7.5, y: 2.5 }],
    [new dpi.PhysicalPosition(15, 5).toPhysical(), dpi.PhysicalPosition, { x: 15, y: 5 }],
  ];
  for (const [value, Kind, fields] of cases) {
    assert.ok(value instanceof Kind);
    assert.deepEqual({ ...value }, fields);
  }
});

// ---- events ----

test('a listener receives the host\'s event until it stops listening', async () => {
  const page = withAllScripts();
  page.host.respond = (c) => c.resolve(c.cmd === 'plugin:event|listen' ? 41 : null);
  const seen = [];
  const stop = await page.window.__VANTLE__.event.listen('menu-new-chat', (e) => seen.push(e));
  const [listenCall] = page.host.sent();
  assert.equal(listenCall.cmd, 'plugin:event|listen');
  assert.equal(listenCall.args.event, 'menu-new-chat');
  const handler = listenCall.args.handler;
  assert.ok(page.host.callback(handler, { event: 'menu-new-chat', id: 41, payload: null }));
  assert.deepEqual(seen, [{ event: 'menu-new-chat', id: 41, payload: null }]);
  await stop();
  assert.deepEqual(page.host.sent()[1], { cmd: 'plugin:event|unlisten', args: { event: 'menu-new-chat', eventId: 41 } });
  assert.equal(page.host.callback(handler, { event: 'menu-new-chat', id: 41, payload: null }), false);
  await stop();
  assert.equal(page.host.calls.length, 2, 'stopping twice unlistens once');
});

test('once delivers one event and unlistens, even when it arrives before listen answers', async () => {
  for (const early of [false, true]) {
    const page = withAllScripts();
    page.host.respond = (c) => {
      if (c.cmd !== 'plugin:event|listen') return c.resolve(null);
      const deliver = () => {
        page.host.callback(c.args.handler, { event: c.args.event, id: 7, payload: 'first' });
        page.host.callback(c.args.handler, { event: c.args.event, id: 7, payload: 'second' });
      };
      if (early) deliver();
      c.resolve(7);
      if (!early) setImmediate(deliver);
    };
    const seen = [];
    await page.window.__VANTLE__.event.once('chat-saved', (e) => seen.push(e.payload));
    await settle();
    await settle();
    assert.deepEqual(seen, ['first'], `early: ${early}`);
    assert.deepEqual(page.host.sent().filter((c) => c.cmd === 'plugin:event|unlisten'),
      [{ cmd: 'plugin:event|unlisten', args: { event: 'chat-saved', eventId: 7 } }], `early: ${early}`);
  }
});

test('drag-and-drop events reach the handler with their type, paths and position', async () => {
  const page = withAllScripts();
  page.host.respond = (c) => c.resolve(c.cmd === 'plugin:event|listen' ? page.host.calls.length : null);
  const seen = [];
  const stop = await page.window.__VANTLE__.webview.getCurrentWebview().onDragDropEvent((e) => seen.push(e.payload));
  const handlers = Object.fromEntries(page.host.sent().map((c) => [c.args.event, c.args.handler]));
  assert.deepEqual(Object.keys(handlers).sort(),
    ['vantle://drag-drop', 'vantle://drag-enter', 'vantle://drag-leave', 'vantle://drag-over']);
  page.host.callback(handlers['vantle://drag-enter'], { payload: { paths: ['/tmp/a.png'], position: { x: 5, y: 6 } } });
  page.host.callback(handlers['vantle://drag-drop'], { payload: { paths: ['/tmp/a.png'], position: { x: 7, y: 8 } } });
  page.host.callback(handlers['vantle://drag-leave'], { payload: null });
  assert.deepEqual(seen.map((p) => [p.type, p.paths, p.position && { ...p.position }]), [
    ['enter', ['/tmp/a.png'], { x: 5, y: 6 }],
    ['drop', ['/tmp/a.png'], { x: 7, y: 8 }],
    ['leave', undefined, undefined],
  ]);
  await stop();
  assert.equal(page.host.sent().filter((c) => c.cmd === 'plugin:event|unlisten').length, 4);
});

// ---- menus and the tray: resources the host holds ----

test('menu entries pass as [rid, kind], clicks come back on the entry\'s channel', async () => {
  const page = withAllScripts();
  let rid = 100;
  page.host.respond = (c) => {
    if (c.cmd === 'plugin:menu|new') return c.resolve([++rid, c.args.options.id || 'generated']);
    if (c.cmd === 'plugin:menu|items') return c.resolve([{ rid: 101, id: 'new-chat', kind: 'item' }, { rid: 7, id: 'x', kind: 'check' }]);
    c.resolve(null);
  };
  const { menu } = page.window.__VANTLE__;
  const clicked = [];
  const item = await menu.MenuItem.new({ id: 'new-chat', text: '新建对话', action: (id) => clicked.push(id) });
  const bar = await menu.Menu.new({ items: [item] });
  const [newItem, newMenu] = page.host.sent();
  assert.deepEqual(newItem.args.options, { id: 'new-chat', text: '新建对话' });
  assert.equal(newItem.args.kind, 'item');
  assert.match(newItem.args.handler, /^__CHANNEL__:\d+$/);
  assert.deepEqual(newMenu.args, { kind: 'menu', options: { items: [[101, 'item']] }, handler: null });
  page.host.send(newItem.args.handler, 'new-chat');
  assert.deepEqual(clicked, ['new-chat']);
  const [first, second] = await bar.items();
  assert.ok(first instanceof menu.MenuItem && second instanceof menu.CheckMenuItem);
  await first.setEnabled(false);
  await second.setChecked(true);
  assert.deepEqual(page.host.sent().slice(-2).map((c) => [c.cmd, c.args]), [
    ['plugin:menu|set_enabled', { rid: 101, kind: 'item', enabled: false }],
    ['plugin:menu|set_checked', { rid: 7, kind: 'check', checked: true }],
  ]);
});

// ---- test mocks ----

test('mockIPC answers every module\'s calls instead of the host until clearMocks', async () => {
  const page = withAllScripts();
  const shell = page.window.__VANTLE__;
  const seen = [];
  shell.mocks.mockIPC((cmd, args) => {
    seen.push(cmd);
    if (cmd === 'plugin:autostart|is_enabled') return true;
    throw 'mocked failure';
  });
  assert.equal(await shell.autostart.isEnabled(), true);
  await assert.rejects(shell.opener.openUrl('https://example.com/'), (e) => e === 'mocked failure');
  assert.deepEqual(seen, ['plugin:autostart|is_enabled', 'plugin:opener|open_url']);
  assert.deepEqual(page.host.calls, []);
  shell.mocks.clearMocks();
  await shell.autostart.isEnabled();
  assert.deepEqual(page.host.sent(), [{ cmd: 'plugin:autostart|is_enabled', args: {} }]);
});

// ---- updater ----

test('check resolves null when up to date, else an update whose progress reaches onEvent in order', async () => {
  const page = withAllScripts();
  const { updater } = page.window.__VANTLE__;
  page.host.respond = (c) => c.resolve(null);
  assert.equal(await updater.check(), null);

  const info = { rid: 9, currentVersion: '1.4.5', version: '1.5.0', date: '2025-03-01T00:00:00Z', body: '修复' };
  page.host.respond = (c) => {
    if (c.cmd === 'plugin:updater|check') return c.resolve(info);
    page.host.send(c.args.onEvent, { event: 'Progress', data: { downloaded: 512, total: 768 } });
    page.host.send(c.args.onEvent, { event: 'Progress', data: { downloaded: 256, total: 768 } });
    page.host.send(c.args.onEvent, { event: 'Downloaded' });
    c.resolve(null);
  };
  const update = await updater.check();
  assert.deepEqual([update.rid, update.currentVersion, update.version, update.date, update.body],
    [9, '1.4.5', '1.5.0', '2025-03-01T00:00:00Z', '修复']);
  const events = [];
  await update.downloadAndInstall((e) => events.push(e));
  const call = page.host.sent().at(-1);
  assert.equal(call.cmd, 'plugin:updater|download_and_install');
  assert.equal(call.args.rid, 9);
  assert.match(call.args.onEvent, /^__CHANNEL__:\d+$/);
  assert.deepEqual(events.map((e) => e.event), ['Progress', 'Progress', 'Downloaded']);
  assert.deepEqual(events.map((e) => e.data && e.data.downloaded), [512, 256, undefined]);
});

// ---- behaviour: alert and confirm ----

test('alert hands its message to the host and returns before the box is closed', () => {
  const cases = [[['已保存']], [[42], '42'], [[], ''], [[null], 'null'], [[{ toString: () => '对象' }], '对象']];
  for (const [args, text = args[0]] of cases) {
    const page = makePage();
    page.host.respond = () => {}; // the box stays open: the host never answers
    page.run(alertConfirm);
    assert.equal(page.window.alert(...args), undefined);
    assert.deepEqual(page.host.sent(), [{ cmd: 'plugin:dialog|message', args: { message: text } }]);
  }
});

test('a failing alert is logged, not left as an unhandled rejection', async () => {
  const unhandled = [];
  const onUnhandled = (reason) => unhandled.push(reason);
  process.on('unhandledRejection', onUnhandled);
  try {
    const page = makePage();
    page.host.respond = (c) => c.reject('Command plugin:dialog|message not allowed by the permission set');
    page.run(alertConfirm);
    page.window.alert('x');
    await settle();
    await settle();
    assert.deepEqual(unhandled, []);
    assert.equal(page.errors.length, 1);
  } finally {
    process.off('unhandledRejection', onUnhandled);
  }
});

test('confirm answers with a promise of the host\'s answer or its refusal', async () => {
  const page = makePage();
  page.run(alertConfirm);
  page.host.respond = (c) => c.resolve(true);
  const answer = page.window.confirm('删除？');
  assert.equal(typeof answer.then, 'function');
  assert.equal(await answer, true);
  assert.deepEqual(page.host.sent(), [{ cmd: 'plugin:dialog|confirm', args: { message: '删除？' } }]);
  const refusal = 'Command plugin:dialog|confirm not allowed by the permission set';
  page.host.respond = (c) => c.reject(refusal);
  await assert.rejects(page.window.confirm('删除？'), (e) => e === refusal);
});

test('without the bridge the page keeps its own alert and confirm and its clicks', () => {
  const page = makePage({ bridge: false });
  const { alert, confirm } = page.window;
  page.run(alertConfirm);
  page.run(linkClicks);
  assert.equal(page.window.alert, alert);
  assert.equal(page.window.confirm, confirm);
  assert.deepEqual(page.window.listeners, []);
});

// ---- behaviour: link clicks ----

// link: the anchor's attributes (none: no anchor); at: "link" or a child of it; press: the
// click's button and keys; pageCancels: a handler of the page on the document cancels the
// click; opens: the address handed to the opener, or null when the click stays with the page.
const LINK_CASES = [
  { name: 'target _blank with https', link: { href: 'https://example.com/a?b=1', target: '_blank' },
    opens: 'https://example.com/a?b=1' },
  { name: 'Control held with http', link: { href: 'http://example.com/' }, press: { ctrlKey: true },
    opens: 'http://example.com/' },
  { name: 'Shift held with https', link: { href: 'https://example.com/x' }, press: { shiftKey: true },
    opens: 'https://example.com/x' },
  { name: 'mailto with target _blank', link: { href: 'mailto:help@example.com', target: '_blank' },
    opens: 'mailto:help@example.com' },
  { name: 'tel with Control held', link: { href: 'tel:+861012345678' }, press: { ctrlKey: true },
    opens: 'tel:+861012345678' },
  { name: 'a click on an element inside the link', link: { href: 'https://example.com/', target: '_blank' },
    at: 'child', opens: 'https://example.com/' },
  { name: 'target _BLANK in capitals', link: { href: 'https://example.com/', target: '_BLANK' },
    opens: 'https://example.com/' },
  { name: 'Command held', link: { href: 'https://example.com/', target: '_blank' }, press: { metaKey: true },
    opens: null },
  { name: 'Option held', link: { href: 'https://example.com/', target: '_blank' }, press: { altKey: true },
    opens: null },
  { name: 'Control and Command held', link: { href: 'https://example.com/' }, press: { ctrlKey: true, metaKey: true },
    opens: null },
  { name: 'cancelled by the page', link: { href: 'https://example.com/', target: '_blank' }, pageCancels: true,
    opens: null },
  { name: 'ftp: address', link: { href: 'ftp://example.com/f', target: '_blank' }, opens: null },
  { name: 'file: address', link: { href: 'file:///etc/passwd', target: '_blank' }, opens: null },
  { name: 'javascript: address', link: { href: 'javascript:void(0)', target: '_blank' }, opens: null },
  { name: 'relative address of the app', link: { href: '/settings', target: '_blank' }, opens: null },
  { name: 'plain click without target or keys', link: { href: 'https://example.com/' }, opens: null },
  { name: 'target _self', link: { href: 'https://example.com/', target: '_self' }, opens: null },
  { name: 'anchor without an address', link: { target: '_blank' }, opens: null },
  { name: 'no anchor in the path', link: null, opens: null },
  { name: 'right button', link: { href: 'https://example.com/', target: '_blank' }, press: { button: 2 },
    opens: null },
  { name: 'middle button', link: { href: 'https://example.com/', target: '_blank' }, press: { button: 1 },
    opens: null },
];

test('link clicks follow the opener\'s rule', () => {
  for (const c of LINK_CASES) {
    const page = makePage();
    page.run(linkClicks);
    if (c.pageCancels) page.document.addEventListener('click', (e) => e.preventDefault());
    const anchor = c.link ? element('a', c.link, page.body) : element('div', {}, page.body);
    const target = c.at === 'child' ? element('span', {}, anchor) : anchor;
    const event = click(target, c.press);
    const expected = c.opens ? [{ cmd: 'plugin:opener|open_url', args: { url: c.opens } }] : [];
    assert.deepEqual(page.host.sent(), expected, c.name);
    assert.equal(event.defaultPrevented, !!(c.opens || c.pageCancels), c.name);
  }
});

test('the page\'s own click handlers run before a link is handed on', () => {
  const page = makePage();
  page.run(linkClicks);
  const anchor = element('a', { href: 'https://example.com/', target: '_blank' }, page.body);
  const callsSeen = [];
  anchor.addEventListener('click', () => callsSeen.push(page.host.calls.length));
  page.document.addEventListener('click', () => callsSeen.push(page.host.calls.length));
  click(anchor);
  assert.deepEqual(callsSeen, [0, 0]);
  assert.equal(page.host.calls.length, 1);
});
