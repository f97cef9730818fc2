// The theme in force, applied to the document as data-theme="light|dark".

import { useEffect, useState } from 'preact/hooks';
import { effectiveTheme, settingsStore } from './settings';
import { useStore } from './store';

export function applyTheme(): void {
  document.documentElement.dataset.theme = effectiveTheme(settingsStore.get().theme);
}

export function useTheme(): 'light' | 'dark' {
  const settings = useStore(settingsStore);
  const [systemDark, setSystemDark] = useState(
    () => typeof matchMedia === 'function' && matchMedia('(prefers-color-scheme: dark)').matches,
  );
  useEffect(() => {
    if (typeof matchMedia !== 'function') return;
    const mq = matchMedia('(prefers-color-scheme: dark)');
    const on = () => setSystemDark(mq.matches);
    mq.addEventListener('change', on);
    return () => mq.removeEventListener('change', on);
  }, []);
  if (settings.theme === 'system') return systemDark ? 'dark' : 'light';
  return settings.theme;
}
