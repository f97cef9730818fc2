// The extension's browser test in Debian's Firefox ESR (see scenario.mjs).

import test from 'node:test';
import { scenario } from './scenario.mjs';

test('the browser extension in Firefox records the active tab in hl-server', (t) =>
  scenario(t, 'firefox'));
