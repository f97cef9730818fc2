import { render } from 'preact';
import { primeBuckets } from './api';
import { App } from './app';
import { parseHash } from './route';
import { syncPreferences } from './server_preferences';
import { settingsStore } from './settings';
import './styles.css';
import { applyTheme } from './theme';

// Every view but Query and Server starts from the bucket list: ask for it before drawing.
if (!['query', 'server'].includes(parseHash(location.hash).view)) primeBuckets();

applyTheme();
settingsStore.subscribe(applyTheme);
if (typeof matchMedia === 'function')
  matchMedia('(prefers-color-scheme: dark)').addEventListener('change', applyTheme);

// The preferences come from the server before the first paint (at most 3 s: after that the page
// draws with this browser's copy and the server's answer still takes over when it comes).
const drawn = () => render(<App />, document.getElementById('app')!);
Promise.race([syncPreferences(), new Promise((r) => setTimeout(r, 3000))]).then(drawn, drawn);
