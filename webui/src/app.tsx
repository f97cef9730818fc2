// The page frame: header with the views and the theme switch, and the view of the route.

import { useEffect, useRef } from 'preact/hooks';
import { IntegrityBanner } from './components/integrity_banner';
import { lastPlace } from './place';
import { routeHash, useRoute, VIEWS, type ViewName } from './route';
import { noticeStore } from './server_preferences';
import { settingsStore, updateSettings, type ThemeChoice } from './settings';
import { useStore } from './store';
import { ActivityView } from './views/activity';
import { BucketsView } from './views/buckets';
import { CategoriesView } from './views/categories';
import { QueryView } from './views/query';
import { ServerView } from './views/server';
import { TimelineView } from './views/timeline';

const TITLES: Record<ViewName, string> = {
  activity: 'Activity',
  timeline: 'Timeline',
  buckets: 'Buckets',
  query: 'Query',
  categories: 'Categories',
  server: 'Server',
};

/** The theme switch goes round: light, dark, the system's, light again. */
const NEXT_THEME: Record<ThemeChoice, ThemeChoice> = {
  light: 'dark',
  dark: 'system',
  system: 'light',
};
const THEME_WORDS: Record<ThemeChoice, string> = {
  light: 'light',
  dark: 'dark',
  system: 'same as the system',
};
const THEME_ICONS: Record<ThemeChoice, string> = { light: '☀', dark: '☾', system: '◐' };

function ThemeButton() {
  const { theme } = useStore(settingsStore);
  const next = NEXT_THEME[theme];
  const words = `Theme: ${THEME_WORDS[theme]}. Switch to ${THEME_WORDS[next]}`;
  return (
    <button
      type="button"
      onClick={() => updateSettings({ theme: next })}
      aria-label={words}
      title={words}
      data-testid="theme-toggle"
      data-theme-choice={theme}
    >
      {THEME_ICONS[theme]}
    </button>
  );
}

function Notice() {
  const notice = useStore(noticeStore);
  if (!notice) return null;
  return (
    <p class="notice" role="status" data-testid="notice">
      {notice}{' '}
      <button type="button" onClick={() => noticeStore.set(null)}>
        OK
      </button>
    </p>
  );
}

/** The views that show a host and a period; the links to them carry the last ones shown. */
const PLACED: readonly ViewName[] = ['activity', 'timeline', 'categories'];

export function App() {
  const route = useRoute();
  const place = useStore(lastPlace);
  const mainRef = useRef<HTMLElement>(null);
  const first = useRef(true);
  useEffect(() => {
    document.title = `${TITLES[route.view]} · Hourlight`;
    // Moving between views puts the keyboard focus at the new view's start.
    if (!first.current) mainRef.current?.focus({ preventScroll: true });
    first.current = false;
  }, [route.view]);

  let view;
  switch (route.view) {
    case 'timeline':
      view = <TimelineView params={route.params} />;
      break;
    case 'buckets':
      view = <BucketsView params={route.params} />;
      break;
    case 'query':
      view = <QueryView params={route.params} />;
      break;
    case 'categories':
      view = <CategoriesView params={route.params} />;
      break;
    case 'server':
      view = <ServerView />;
      break;
    default:
      view = <ActivityView params={route.params} />;
  }

  return (
    <>
      <a
        class="skip-link"
        href="#main"
        onClick={(e) => {
          e.preventDefault();
          mainRef.current?.focus();
        }}
      >
        Skip to content
      </a>
      <header class="top">
        <a class="brand" href={routeHash('activity', place)}>
          <span class="dot" aria-hidden="true" />
          Hourlight
        </a>
        <nav class="views" aria-label="Views">
          {VIEWS.map((v) => (
            <a
              href={PLACED.includes(v) ? routeHash(v, place) : `#/${v}`}
              aria-current={route.view === v ? 'page' : undefined}
              key={v}
            >
              {TITLES[v]}
            </a>
          ))}
        </nav>
        <ThemeButton />
      </header>
      <main id="main" ref={mainRef} tabIndex={-1} data-view={route.view}>
        <IntegrityBanner />
        <Notice />
        {view}
      </main>
    </>
  );
}
