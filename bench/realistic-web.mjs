#!/usr/bin/env node
// Assembles a web build of realistic size and shape for the asset-table benchmarks, out of the
// real third-party libraries pinned in bench/package.json (install them first: `npm ci` in
// bench/).
//
//   node bench/realistic-web.mjs [output folder]      (default: bench/.realistic-web)
//
// The shape follows the program's real web build: an entry page and a logo at the top; under
// /assets/ a main bundle of about 6 MB (minified libraries the interface needs at start, one
// after the other), its stylesheet, small glue chunks, ten libraries loaded on demand, the
// highlighter core and 45 grammars; under /pdfjs/ the PDF engine's character maps and standard
// fonts. Chunk names end in an eight-character tag taken from their content, as a bundler names
// them.
//
// A file is written only when its content changed, and files that no longer belong to the build
// are removed, so running the script again leaves every modification time alone and the pack
// step has nothing to do.

import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

const here = path.dirname(fileURLToPath(import.meta.url));
const modules = path.join(here, 'node_modules');
const out = path.resolve(process.argv[2] ?? path.join(here, '.realistic-web'));

function read(rel) {
  const file = path.join(modules, rel);
  if (!fs.existsSync(file)) {
    console.error(`realistic-web: missing ${rel}; run "npm ci" in bench/ first`);
    process.exit(1);
  }
  return fs.readFileSync(file);
}

// Eight characters of URL-safe Base64 from the content's digest, like a bundler's chunk tag.
function tag(bytes) {
  return createHash('sha256').update(bytes).digest('base64url').slice(0, 8);
}

const files = new Map(); // key relative to the output folder -> Buffer

function put(rel, bytes) {
  files.set(rel, Buffer.isBuffer(bytes) ? bytes : Buffer.from(bytes, 'utf8'));
}

function chunk(name, ext, bytes) {
  const data = Buffer.isBuffer(bytes) ? bytes : Buffer.from(bytes, 'utf8');
  const rel = `assets/${name}-${tag(data)}${ext}`;
  put(rel, data);
  return path.posix.basename(rel);
}

// ---- the main bundle: the libraries the interface needs at start, then its own entry code ----
const mainParts = [
  'react/umd/react.production.min.js',
  'react-dom/umd/react-dom.production.min.js',
  '@remix-run/router/dist/router.umd.min.js',
  'react-router/dist/umd/react-router.production.min.js',
  'react-router-dom/dist/umd/react-router-dom.production.min.js',
  'antd/dist/antd.min.js',
  '@ant-design/icons/dist/index.umd.min.js',
  'mermaid/dist/mermaid.min.js',
  'three/build/three.core.min.js',
  'three/build/three.module.min.js',
  'lodash/lodash.min.js',
  'axios/dist/axios.min.js',
  'html2canvas/dist/html2canvas.min.js',
];

// ---- chunks loaded on demand ----
const libraries = [
  ['pdf.worker', '.mjs', 'pdfjs-dist/build/pdf.worker.min.mjs'],
  ['xlsx', '.js', 'xlsx/dist/xlsx.full.min.js'],
  ['index', '.js', 'echarts/dist/echarts.min.js'],
  ['index', '.js', 'mammoth/mammoth.browser.min.js'],
  ['docx-preview', '.js', 'docx-preview/dist/docx-preview.min.mjs'],
  ['pptx-preview', '.js', 'pptx-preview/dist/pptx-preview.umd.js'],
  ['hls', '.js', 'hls.js/dist/hls.min.js'],
  ['heic2any', '.js', 'heic2any/dist/heic2any.min.js'],
  ['UTIF', '.js', 'utif/UTIF.js'],
  ['marked.esm', '.js', 'marked/lib/marked.esm.js'],
];

const grammars = [
  'bash', 'batch', 'c', 'clojure', 'cpp', 'csharp', 'dart', 'docker', 'dot', 'editorconfig',
  'elixir', 'elm', 'erlang', 'fsharp', 'go', 'graphql', 'groovy', 'haskell', 'hcl', 'http',
  'ignore', 'ini', 'java', 'json', 'json5', 'kotlin', 'latex', 'lua', 'makefile',
  'markup-templating', 'nginx', 'php', 'powershell', 'properties', 'protobuf', 'python', 'r',
  'ruby', 'rust', 'scala', 'sql', 'swift', 'toml', 'typescript', 'yaml',
];

const names = {};
for (const [name, ext, rel] of libraries) {
  names[rel] = chunk(name, ext, read(rel));
}
const prismCore = chunk('prism', '.js', read('prismjs/prism.js'));
const grammarNames = grammars.map((g) =>
  chunk(`prism-${g}`, '.js', read(`prismjs/components/prism-${g}.min.js`)));

// The window shell's page API, loaded on demand: the web-view handle and the launch-at-login
// commands; the launch-at-login glue of the interface loads the latter.
const shellIndex = chunk('index', '.js', `const invoke = (cmd, args = {}) => window.__shell.invoke(cmd, args);
export async function enable() { await invoke('plugin:autostart|enable'); }
export async function disable() { await invoke('plugin:autostart|disable'); }
export async function isEnabled() { return await invoke('plugin:autostart|is_enabled'); }
`);
chunk('webview', '.js', `const listen = (event, handler) => window.__shell.listen(event, handler);
export class Webview {
  constructor(label) { this.label = label; }
  static getCurrent() { return new Webview(window.__shell.metadata.currentWebview.label); }
  async onDragDropEvent(handler) {
    const off = await Promise.all([
      listen('drag-enter', (e) => handler({ ...e, payload: { type: 'enter', ...e.payload } })),
      listen('drag-over', (e) => handler({ ...e, payload: { type: 'over', ...e.payload } })),
      listen('drag-drop', (e) => handler({ ...e, payload: { type: 'drop', ...e.payload } })),
      listen('drag-leave', (e) => handler({ ...e, payload: { type: 'leave' } })),
    ]);
    return () => off.forEach((f) => f());
  }
}
export function getCurrentWebview() { return Webview.getCurrent(); }
`);
chunk('autostart', '.js', `import { enable, disable, isEnabled } from './${shellIndex}';
export async function syncAutostart(wanted) {
  const now = await isEnabled();
  if (wanted && !now) await enable();
  if (!wanted && now) await disable();
  return wanted;
}
`);

const lazy = Object.values(names).concat([prismCore], grammarNames)
  .map((n) => `"./${n}"`).join(',');
const entry = `
;(function(){"use strict";const chunks=[${lazy}];
const load=(n)=>import(chunks.find((c)=>c.startsWith("./"+n))??"./"+n);
window.__app={load,pdf:{worker:"/assets/${names['pdfjs-dist/build/pdf.worker.min.mjs']}",cMapUrl:"/pdfjs/cmaps/",cMapPacked:true,standardFontDataUrl:"/pdfjs/standard_fonts/"}};
const root=document.getElementById("root");if(root){root.dataset.ready="1";}})();
`;
const mainScript = chunk('main', '.js',
  Buffer.concat(mainParts.map((rel) => Buffer.concat([read(rel), Buffer.from('\n')]))
    .concat([Buffer.from(entry)])));

// ---- the stylesheet: the interface's own rules after a utility framework and its libraries ----
const mainStyle = chunk('main', '.css', Buffer.concat([
  read('bootstrap/dist/css/bootstrap.min.css'),
  Buffer.from('\n'),
  read('antd/dist/reset.css'),
  Buffer.from('\n'),
  read('katex/dist/katex.min.css'),
  Buffer.from('\n'),
  read('prismjs/themes/prism.min.css'),
  Buffer.from(`
#root{height:100vh;display:flex;flex-direction:column}
.app-shell{display:flex;flex:1;min-height:0}
.app-sidebar{width:260px;border-right:1px solid #e5e7eb;overflow-y:auto}
.app-chat{flex:1;display:flex;flex-direction:column;min-width:0}
.app-message{padding:12px 16px;line-height:1.6}
.app-message pre{border-radius:6px;padding:12px;overflow-x:auto}
`),
]));

// ---- the entry page ----
put('index.html', `<!doctype html>
<html lang="zh-CN">
  <head>
    <meta charset="UTF-8" />
    <link rel="icon" type="image/png" href="/logo.png" />
    <meta name="viewport" content="width=device-width, initial-scale=1.0" />
    <title>砚澜助手</title>
    <script type="module" crossorigin src="/assets/${mainScript}"></script>
    <link rel="stylesheet" crossorigin href="/assets/${mainStyle}">
  </head>
  <body>
    <div id="root"></div>
  </body>
</html>
`);

// ---- the logo: the program's own when the default web folder has one, else a made-up picture
// of the same kind (a PNG that barely shrinks) ----
function crc32(buf) {
  let c = ~0;
  for (const b of buf) {
    c ^= b;
    for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
  }
  return ~c >>> 0;
}
function pngChunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const td = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(td));
  return Buffer.concat([len, td, crc]);
}
function madeUpLogo(size) {
  const rows = [];
  let s = 0x9e3779b9;
  for (let y = 0; y < size; y++) {
    const row = Buffer.alloc(1 + size * 4);
    for (let x = 0; x < size; x++) {
      s ^= s << 13; s ^= s >>> 17; s ^= s << 5; // xorshift grain over a radial gradient
      const d = Math.hypot(x - size / 2, y - size / 2) / (size / 2);
      const inside = d < 1;
      const o = 1 + x * 4;
      row[o] = (30 + 120 * (1 - d) + (s & 31)) & 255;
      row[o + 1] = (80 + 100 * (x / size) + ((s >>> 8) & 31)) & 255;
      row[o + 2] = (160 + 60 * (y / size) + ((s >>> 16) & 31)) & 255;
      row[o + 3] = inside ? 255 - ((s >>> 24) & 15) : 0;
    }
    rows.push(row);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr[8] = 8; ihdr[9] = 6; // 8-bit RGBA
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', ihdr),
    pngChunk('IDAT', zlib.deflateSync(Buffer.concat(rows), { level: 9 })),
    pngChunk('IEND', Buffer.alloc(0)),
  ]);
}
const ownLogo = path.join(here, '..', 'web', 'logo.png');
put('logo.png', fs.existsSync(ownLogo) ? fs.readFileSync(ownLogo) : madeUpLogo(162));

// ---- the PDF engine's data, file for file ----
for (const dir of ['cmaps', 'standard_fonts']) {
  const from = path.join(modules, 'pdfjs-dist', dir);
  for (const name of fs.readdirSync(from).sort()) {
    if (fs.statSync(path.join(from, name)).isFile()) {
      put(`pdfjs/${dir}/${name}`, fs.readFileSync(path.join(from, name)));
    }
  }
}

// ---- write what changed, remove what no longer belongs ----
let written = 0;
for (const [rel, bytes] of files) {
  const file = path.join(out, rel);
  if (fs.existsSync(file) && fs.readFileSync(file).equals(bytes)) continue;
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, bytes);
  written++;
}
let removed = 0;
function sweep(dir) {
  if (!fs.existsSync(dir)) return;
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) {
      sweep(full);
      if (fs.readdirSync(full).length === 0) fs.rmdirSync(full);
    } else if (!files.has(path.relative(out, full).split(path.sep).join('/'))) {
      fs.rmSync(full);
      removed++;
    }
  }
}
sweep(out);

let total = 0;
for (const bytes of files.values()) total += bytes.length;
const scripts = [...files.keys()].filter((k) => k.endsWith('.js') || k.endsWith('.mjs')).length;
console.log(`realistic-web: ${files.size} files (${scripts} scripts), ${total} bytes; ` +
  `main bundle ${files.get(`assets/${mainScript}`).length} bytes; ` +
  `${written} written, ${removed} removed -> ${out}`);
