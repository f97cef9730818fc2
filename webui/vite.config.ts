// Builds the dashboard into the server's static directory (server/static by default, or
// HL_STATIC_DIR). Scripts go to js/, styles to css/, beside index.html.
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig, type Plugin } from 'vitest/config';

const outDir =
  process.env.HL_STATIC_DIR ?? fileURLToPath(new URL('../server/static', import.meta.url));

// The static directory may hold files that other parts of the build put there, so only the
// files this build writes are removed before it writes them again.
function cleanOwnOutput(): Plugin {
  return {
    name: 'hl-clean-own-output',
    apply: 'build',
    buildStart() {
      for (const name of ['index.html', 'js', 'css', 'assets']) {
        rmSync(join(outDir, name), { recursive: true, force: true });
      }
    },
  };
}

// The page names the chart library's chunk in a modulepreload link, so the browser fetches
// and compiles it while the page starts; the views import it when they need it.
function preloadChartLib(): Plugin {
  return {
    name: 'hl-preload-chart-lib',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, ctx) {
        const chunk = Object.values(ctx.bundle ?? {}).find(
          (c) =>
            c.type === 'chunk' && c.moduleIds.some((id) => id.endsWith('/components/chart_lib.ts')),
        );
        if (!chunk) throw new Error('the chart library chunk is missing from the bundle');
        return [
          {
            tag: 'link',
            attrs: { rel: 'modulepreload', crossorigin: true, href: `/${chunk.fileName}` },
            injectTo: 'head',
          },
        ];
      },
    },
  };
}

export default defineConfig({
  base: '/',
  plugins: [cleanOwnOutput(), preloadChartLib()],
  build: {
    outDir,
    emptyOutDir: false,
    target: 'es2020',
    chunkSizeWarningLimit: 900,
    rollupOptions: {
      output: {
        entryFileNames: 'js/[name]-[hash].js',
        chunkFileNames: 'js/[name]-[hash].js',
        assetFileNames: (info) =>
          (info.names ?? []).some((n) => n.endsWith('.css'))
            ? 'css/[name]-[hash][extname]'
            : 'assets/[name]-[hash][extname]',
      },
    },
  },
  server: {
    // `npm run dev` talks to a server started with --testing on its default port.
    proxy: { '/api': 'http://127.0.0.1:5666' },
  },
  test: {
    include: ['tests/unit/**/*.test.ts'],
    environment: 'node',
  },
});
