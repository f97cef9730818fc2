import { render } from 'preact';
import { primeBuckets } from './api';
import { App } from './app';
import { parseHash } from './route';
import { settingsStore } from './settings';
import './styles.css';
import { applyTheme } from './theme';

// Every view but Query and Server starts from the bucket list: ask for it before drawing.
if (!['query', 'server'].includes(parseHash(location.hash).view)) primeBuckets();

applyTheme();
settingsStore.subscribe(applyTheme);
if (typeof matchMedia === 'function')
  matchMedia('(prefers-color-scheme: dark)').addEventListener('change', applyTheme);

render(<App />, document.getElementById('app')!);
