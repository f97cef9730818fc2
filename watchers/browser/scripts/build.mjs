// Builds the extension from src/ into two unpacked extensions and their zip files:
//   <out>/chromium/  + <out>/hourlight-chromium.zip   (background service worker)
//   <out>/firefox/   + <out>/hourlight-firefox.zip    (background script, Gecko id)
// <out> is $HL_EXTENSION_DIR, or dist/ beside this package. The zips hold the same files as the
// folders, with fixed dates, so a build of the same source gives the same bytes.

import { build } from 'esbuild';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { drawIcon } from './icon.mjs';
import { zipFiles } from './zip.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const src = path.join(root, 'src');
const out = path.resolve(process.env.HL_EXTENSION_DIR ?? path.join(root, 'dist'));
const pkg = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8'));

export const GECKO_ID = 'hl-watch-web@hourlight';

const TARGETS = {
  chromium: (m) => ({
    ...m,
    background: { service_worker: 'background.js' },
    minimum_chrome_version: '120',
  }),
  firefox: (m) => ({
    ...m,
    background: { scripts: ['background.js'] },
    browser_specific_settings: {
      gecko: {
        id: GECKO_ID,
        strict_min_version: '140.0',
        data_collection_permissions: { required: ['browsingActivity'] },
      },
      gecko_android: { strict_min_version: '142.0' },
    },
  }),
};

async function files() {
  const bundled = await build({
    entryPoints: ['background', 'options', 'popup', 'welcome'].map((n) =>
      path.join(src, `${n}.ts`),
    ),
    bundle: true,
    format: 'iife',
    target: ['chrome120', 'firefox115'],
    outdir: 'out',
    write: false,
    logLevel: 'warning',
  });
  const list = bundled.outputFiles.map((f) => [path.basename(f.path), Buffer.from(f.contents)]);
  for (const name of ['options.html', 'popup.html', 'welcome.html', 'style.css'])
    list.push([name, fs.readFileSync(path.join(src, name))]);
  for (const size of [16, 32, 48, 128]) list.push([`icons/${size}.png`, drawIcon(size)]);
  return list;
}

const common = await files();
const manifest = {
  ...JSON.parse(fs.readFileSync(path.join(src, 'manifest.json'), 'utf8')),
  version: pkg.version,
};
fs.mkdirSync(out, { recursive: true });
for (const [target, shape] of Object.entries(TARGETS)) {
  const list = [
    ['manifest.json', Buffer.from(`${JSON.stringify(shape(manifest), null, 2)}\n`)],
    ...common,
  ];
  const dir = path.join(out, target);
  fs.rmSync(dir, { recursive: true, force: true });
  for (const [name, bytes] of list) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), bytes);
  }
  fs.writeFileSync(path.join(out, `hourlight-${target}.zip`), zipFiles(list));
}
console.log(
  `browser watcher: ${Object.keys(TARGETS)
    .map((t) => path.join(out, `hourlight-${t}.zip`))
    .join(', ')}`,
);
