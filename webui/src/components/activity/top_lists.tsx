// The Activity view's top lists: applications, window titles and browser domains.

import type { HostBuckets } from '../../query';
import { TopList } from '../toplist';
import type { Summary } from './answers';

export function ActivityTopLists({ summary, host }: { summary: Summary; host: HostBuckets }) {
  return (
    <div class="grid">
      <div class="panel span-4">
        <h2>Top applications</h2>
        <TopList
          testId="top-apps"
          empty="No applications."
          items={summary.apps.map((e) => ({ name: String(e.data.app ?? ''), seconds: e.duration }))}
        />
      </div>
      <div class="panel span-4">
        <h2>Top window titles</h2>
        <TopList
          testId="top-titles"
          empty="No window titles."
          items={summary.titles.map((e) => ({
            name: String(e.data.title ?? ''),
            detail: String(e.data.app ?? ''),
            seconds: e.duration,
          }))}
        />
      </div>
      <div class="panel span-4">
        <h2>Top browser domains</h2>
        <TopList
          testId="top-domains"
          empty={
            host.web.length ? 'No browsing in this period.' : 'No browser bucket on this host.'
          }
          items={summary.domains.map((e) => ({
            name: String(e.data.$domain ?? ''),
            seconds: e.duration,
          }))}
        />
      </div>
    </div>
  );
}
