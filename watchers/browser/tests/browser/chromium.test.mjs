// The extension's browser test in Debian's Chromium (see scenario.mjs).

import test from 'node:test';
import { scenario } from './scenario.mjs';

test('the browser extension in Chromium records the active tab in hl-server', (t) =>
  scenario(t, 'chromium'));
