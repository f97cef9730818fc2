// The dashboard's lint rules: ESLint's and typescript-eslint's recommended sets, the hooks
// rules (Preact's hooks follow React's), and the JSX rules that hold for Preact. Formatting is
// Prettier's job, so no rule here is about layout.

import js from '@eslint/js';
import react from 'eslint-plugin-react';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

export default tseslint.config(
  { ignores: ['node_modules/', 'dist/', 'apidocs/'] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    files: ['src/**/*.{ts,tsx}', 'tests/unit/**/*.ts'],
    languageOptions: { globals: globals.browser },
    plugins: { react, 'react-hooks': reactHooks },
    settings: { react: { version: '18.0' } },
    rules: {
      ...react.configs.flat.recommended.rules,
      ...react.configs.flat['jsx-runtime'].rules,
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
      // Preact takes the HTML attribute names as they are.
      'react/no-unknown-property': ['error', { ignore: ['class', 'for', 'spellcheck'] }],
      // Props are typed by TypeScript.
      'react/prop-types': 'off',
    },
  },
  {
    files: ['*.{js,ts}'],
    languageOptions: { globals: globals.node },
  },
  {
    // The browser tests run in Node and hand functions to the page, which run there.
    files: ['tests/browser/**/*.mjs'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
);
