// The answers of the Activity view's two queries (see summaryQuery and breakdownQuery in
// query.ts): one for the whole period, and one for each of its parts.

import type { ServerEvent } from '../../api';

/** The whole period: active and browser time in seconds, and the top lists, longest first. */
export interface Summary {
  duration: number;
  apps: ServerEvent[];
  titles: ServerEvent[];
  categories: ServerEvent[];
  domains: ServerEvent[];
  web_duration: number;
}

/** One part of the period (an hour or a day): active time and time per category. */
export interface Breakdown {
  duration: number;
  categories: ServerEvent[];
}
