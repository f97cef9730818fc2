import { render } from 'preact';
import { App } from './app';
import { settingsStore } from './settings';
import './styles.css';
import { applyTheme } from './theme';

applyTheme();
settingsStore.subscribe(applyTheme);
if (typeof matchMedia === 'function') matchMedia('(prefers-color-scheme: dark)').addEventListener('change', applyTheme);

render(<App />, document.getElementById('app')!);
