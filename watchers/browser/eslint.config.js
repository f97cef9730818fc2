// The extension's lint rules, the dashboard's own (webui/eslint.config.js) less what is about
// Preact: ESLint's and typescript-eslint's recommended sets. Formatting is Prettier's job, so no
// rule here is about layout.

import js from '@eslint/js';
import globals from 'globals';
import tseslint from 'typescript-eslint';

export default tseslint.config(
  { ignores: ['node_modules/', 'dist/'] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    files: ['src/**/*.ts', 'tests/unit/**/*.ts'],
    languageOptions: { globals: { ...globals.browser, ...globals.webextensions } },
  },
  {
    files: ['*.{js,ts}', 'scripts/**/*.mjs'],
    languageOptions: { globals: globals.node },
  },
  {
    // The browser tests run in Node and hand functions to the extension's pages, which run there.
    files: ['tests/browser/**/*.mjs'],
    languageOptions: {
      globals: { ...globals.node, ...globals.browser, ...globals.webextensions },
    },
  },
);
