// Writes query texts for the server's query language. Two properties of that language shape
// the encoders here: a string literal knows only one escape (a backslash before its own quote
// character), and every ";" ends a statement, even inside a string literal.

import { browserAppPattern, windowBrowsersOf } from './browsers';

export class QueryTextError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'QueryTextError';
  }
}

/** A string literal holding `s` exactly. Throws QueryTextError for text the language cannot
 * carry: a ";" (it would end the statement) or a backslash at the very end (it would escape
 * the closing quote). */
export function qstr(s: string): string {
  if (s.includes(';')) throw new QueryTextError(`Text with ";" cannot be used in a query: ${s}`);
  if (s.endsWith('\\'))
    throw new QueryTextError(`Text ending with "\\" cannot be used in a query: ${s}`);
  return `"${s.replace(/"/g, '\\"')}"`;
}

/** A string literal for a regular expression that matches what `pattern` matches: a ";" is
 * written as the escape \x3b and a pattern that ends with a backslash gets an empty group
 * after it, so that every pattern can travel. */
export function qregex(pattern: string): string {
  let out = '';
  for (let i = 0; i < pattern.length; i++) {
    const c = pattern[i];
    if (c === '\\' && i + 1 < pattern.length) {
      const next = pattern[i + 1];
      out += next === ';' ? '\\x3b' : c + next;
      i++;
    } else if (c === ';') {
      out += '\\x3b';
    } else {
      out += c;
    }
  }
  if (out.endsWith('\\')) out += '(?:)';
  return qstr(out);
}

/** A list literal of string literals. */
export function qlist(items: string[]): string {
  return `[${items.map(qstr).join(', ')}]`;
}

export interface CategoryRule {
  /** Category path from the general to the specific, e.g. ["Work", "Programming"]. */
  path: string[];
  regex: string;
  ignoreCase: boolean;
}

/** The class list of `categorize`: [[["Work"], {"regex": "...", "ignore_case": true}], ...].
 * Rules without a pattern or a path are left out (they could never match). */
export function categoryClasses(rules: CategoryRule[]): string {
  const entries = rules
    .filter((r) => r.regex.length > 0 && r.path.length > 0)
    .map(
      (r) =>
        `[${qlist(r.path)}, {"regex": ${qregex(r.regex)}, "ignore_case": ${r.ignoreCase ? 'true' : 'false'}}]`,
    );
  return `[${entries.join(', ')}]`;
}

/** The class list of `tag` that names each rule by its position, so that a result tells
 * which rules caught an event. */
export function ruleTagClasses(rules: CategoryRule[]): string {
  const entries: string[] = [];
  rules.forEach((r, i) => {
    if (r.regex.length === 0) return;
    entries.push(
      `[${qstr(String(i))}, {"regex": ${qregex(r.regex)}, "ignore_case": ${r.ignoreCase ? 'true' : 'false'}}]`,
    );
  });
  return `[${entries.join(', ')}]`;
}

/** The buckets of one host that the Activity view reads. */
export interface HostBuckets {
  host: string;
  window: string[];
  afk: string[];
  web: string[];
}

function readBuckets(ids: string[]): string {
  if (ids.length === 0) return '[]';
  return ids
    .map((id) => `query_bucket(${qstr(id)})`)
    .reduce((acc, cur) => `concat(${acc}, ${cur})`);
}

/** The statements that read the host's away status: `present`, the time at the computer (none
 * when the host has no away-status bucket). */
function presenceStatements(b: HostBuckets): string[] {
  if (b.afk.length === 0) return [];
  return [
    `afk = flood(${readBuckets(b.afk)});`,
    `present = filter_keyvals(afk, "status", ["not-afk"]);`,
  ];
}

/** Statements that leave `active`: the host's window events cut to the time the user was at
 * the computer (all of them when the host has no away-status bucket). */
export function presentStatements(b: HostBuckets): string[] {
  const s = [`active = flood(${readBuckets(b.window)});`, ...presenceStatements(b)];
  if (b.afk.length > 0) s.push(`active = filter_period_intersect(active, present);`);
  return s;
}

/** Statements that leave `active` (window events cut to the time the user was at the
 * computer and categorised by the rules) and, unless `withWeb` is false, `web` (browser tabs
 * cut to the time their own browser's window had the focus, then cut the same way, with their
 * URLs split). A tab stays "active" in a browser window that is in the background; only the
 * window events tell which browser was in front. The tabs are cut by the window events before
 * those are cut to the time at the computer: that cut is then the last use of the uncut
 * events, which the server may change in place instead of copying them. */
export function activeStatements(b: HostBuckets, rules: CategoryRule[], withWeb = true): string[] {
  const web = withWeb && b.web.length > 0;
  if (!web) {
    return [...presentStatements(b), `active = categorize(active, ${categoryClasses(rules)});`];
  }
  const s = [`active = flood(${readBuckets(b.window)});`, ...presenceStatements(b)];
  const parts = b.web.map((id) => {
    const focused = `filter_keyvals_regex(active, "app", ${qstr(browserAppPattern(windowBrowsersOf(id)))})`;
    return `filter_period_intersect(flood(query_bucket(${qstr(id)})), ${focused})`;
  });
  s.push(`web = ${parts.reduce((acc, cur) => `concat(${acc}, ${cur})`)};`);
  if (b.afk.length > 0) {
    s.push(`web = filter_period_intersect(web, present);`);
    s.push(`active = filter_period_intersect(active, present);`);
  }
  s.push(`web = split_url_events(web);`);
  s.push(`active = categorize(active, ${categoryClasses(rules)});`);
  return s;
}

/** activeStatements for several hosts or devices together: each part's window events cut by
 * that part's own away status (and its tabs by its own browser windows), then put side by side,
 * so that every duration grouped afterwards is the sum of the parts'. Never one part's windows
 * cut by another's away status. One part gives activeStatements itself. */
export function partsActiveStatements(
  parts: HostBuckets[],
  rules: CategoryRule[],
  withWeb = true,
): string[] {
  if (parts.length === 1) return activeStatements(parts[0], rules, withWeb);
  const s: string[] = [];
  const anyWeb = withWeb && parts.some((p) => p.web.length > 0);
  parts.forEach((p, i) => {
    s.push(...activeStatements(p, rules, withWeb));
    s.push(`active_${i} = active;`);
    if (anyWeb) s.push(`web_${i} = ${withWeb && p.web.length > 0 ? 'web' : '[]'};`);
  });
  const join = (name: string) =>
    parts.map((_, i) => `${name}_${i}`).reduce((acc, cur) => `concat(${acc}, ${cur})`);
  s.push(`active = ${join('active')};`);
  if (anyWeb) s.push(`web = ${join('web')};`);
  return s;
}

/** The summary of a whole period: total active time, top applications, titles, domains and
 * the time per category. `parts` (by default the host alone) are added up as
 * partsActiveStatements says; `b` then holds all their buckets. */
export function summaryQuery(
  b: HostBuckets,
  rules: CategoryRule[],
  top: number,
  parts: HostBuckets[] = [b],
): string[] {
  const s = partsActiveStatements(parts, rules);
  const domains =
    b.web.length > 0
      ? `limit_events(sort_by_duration(merge_events_by_keys(web, ["$domain"])), ${top})`
      : '[]';
  const webTotal = b.web.length > 0 ? 'sum_durations(web)' : '0';
  // The window events are grouped once by everything the answer shows; applications, titles,
  // categories and the total then come from those few groups instead of every event again.
  // Grouping keeps the first event's timestamp and sums whole microseconds, so regrouping the
  // groups gives what grouping the events would.
  s.push(`shown = merge_events_by_keys(active, ["app", "title", "$category"]);`);
  s.push(
    `RETURN = {"duration": sum_durations(shown), ` +
      `"apps": limit_events(sort_by_duration(merge_events_by_keys(shown, ["app"])), ${top}), ` +
      `"titles": limit_events(sort_by_duration(merge_events_by_keys(shown, ["app", "title"])), ${top}), ` +
      `"categories": sort_by_duration(merge_events_by_keys(shown, ["$category"])), ` +
      `"domains": ${domains}, "web_duration": ${webTotal}};`,
  );
  return s;
}

/** The breakdown of one part of a period (an hour or a day): its active time per category
 * (`parts` as for summaryQuery). */
export function breakdownQuery(
  b: HostBuckets,
  rules: CategoryRule[],
  parts: HostBuckets[] = [b],
): string[] {
  const s = partsActiveStatements(parts, rules, false);
  s.push(
    `categories = merge_events_by_keys(active, ["$category"]);`,
    `RETURN = {"duration": sum_durations(categories), "categories": categories};`,
  );
  return s;
}

/** Which rules (by position) catch which of the period's window events on one host, cut to the
 * time the user was at the computer as the Activity view cuts them, merged by application and
 * title: the time per set of catching rules (`tagsets`), per resulting category, and the
 * longest events with both. */
export function rulePreviewQuery(b: HostBuckets, rules: CategoryRule[], limit: number): string[] {
  const s = presentStatements(b);
  s.push(
    `events = merge_events_by_keys(active, ["app", "title"]);`,
    `events = tag(events, ${ruleTagClasses(rules)});`,
    `events = categorize(events, ${categoryClasses(rules)});`,
    `RETURN = {"total": sum_durations(events), ` +
      `"tagsets": merge_events_by_keys(events, ["$tags"]), ` +
      `"categories": sort_by_duration(merge_events_by_keys(events, ["$category"])), ` +
      `"events": limit_events(sort_by_duration(events), ${limit})};`,
  );
  return s;
}

/** A query that only builds the one rule, to tell whether its pattern compiles. */
export function ruleCheckQuery(rule: CategoryRule): string[] {
  const r: CategoryRule = { ...rule, path: rule.path.length ? rule.path : ['x'] };
  return [`RETURN = categorize([], ${categoryClasses([r])});`];
}
