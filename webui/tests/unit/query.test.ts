import { describe, expect, it } from 'vitest';
import { parseRulesDocument, rulesDocument, RulesFormatError } from '../../src/categories';
import { hostsOf } from '../../src/hosts';
import {
  breakdownQuery,
  categoryClasses,
  qregex,
  qstr,
  QueryTextError,
  summaryQuery,
  type CategoryRule,
} from '../../src/query';
import type { BucketInfo } from '../../src/api';

// Reads a string literal the way the server's query language does: the token ends at the
// first quote of its kind not preceded by a backslash; then backslash-quote becomes quote.
function readLiteral(text: string): { value: string; rest: string } {
  const q = text[0];
  let prev = '';
  let i = 1;
  for (; i < text.length; i++) {
    const c = text[i];
    if (c === q && prev !== '\\') break;
    prev = c;
  }
  if (i >= text.length) throw new Error('Failed to parse string');
  const token = text.slice(0, i + 1);
  return { value: token.split(`\\${q}`).join(q).slice(1, -1), rest: text.slice(i + 1) };
}

describe('qstr', () => {
  it.each([
    ['plain', 'hl-watcher-window_host'],
    ['double quotes', 'say "hi"'],
    ['single quotes', "it's"],
    ['backslash inside', 'C:\\Users\\me\\file'],
    ['backslash before a quote', 'a\\"b'],
    ['empty', ''],
    ['unicode', 'café — 日本'],
  ])('%s round-trips', (_name, s) => {
    const lit = qstr(s);
    const read = readLiteral(lit);
    expect(read.value).toBe(s);
    expect(read.rest).toBe('');
  });
  it.each([
    ['a semicolon would end the statement', 'a;b'],
    ['a trailing backslash would escape the closing quote', 'dir\\'],
  ])('refuses text when %s', (_name, s) => {
    expect(() => qstr(s)).toThrow(QueryTextError);
  });
});

describe('qregex', () => {
  it.each([
    { name: 'plain pattern', pattern: 'code|vim', matches: ['vim'], misses: ['emacs'] },
    { name: 'semicolon', pattern: 'a;b', matches: ['xa;by'], misses: ['ab'] },
    { name: 'escaped semicolon', pattern: 'a\\;b', matches: ['a;b'], misses: ['a\\;b'] },
    { name: 'semicolon in a class', pattern: '[;,]', matches: [';'], misses: ['x'] },
    {
      name: 'escaped backslash at the end',
      pattern: 'dir\\\\',
      matches: ['c:\\dir\\'],
      misses: ['dir'],
    },
    { name: 'quote', pattern: '"quoted"', matches: ['a "quoted" b'], misses: ['quoted'] },
    { name: 'escaped quote', pattern: '\\"x', matches: ['"x'], misses: ['x'] },
  ])('$name keeps its meaning', ({ pattern, matches, misses }) => {
    const lit = qregex(pattern);
    expect(lit).not.toContain(';');
    const { value, rest } = readLiteral(lit);
    expect(rest).toBe('');
    // \x3b means ";" in the server's engine and in JavaScript alike.
    const re = new RegExp(value.replace(/\(\?:\)$/, ''));
    for (const m of matches) expect(re.test(m), `${value} should match ${m}`).toBe(true);
    for (const m of misses) expect(re.test(m), `${value} should not match ${m}`).toBe(false);
  });
});

describe('categoryClasses', () => {
  it('writes one class per usable rule', () => {
    const rules: CategoryRule[] = [
      { path: ['Work', 'Programming'], regex: 'code', ignoreCase: true },
      { path: ['Empty'], regex: '', ignoreCase: false },
      { path: ['Media'], regex: 'you"tube', ignoreCase: false },
    ];
    expect(categoryClasses(rules)).toBe(
      '[[["Work", "Programming"], {"regex": "code", "ignore_case": true}], [["Media"], {"regex": "you\\"tube", "ignore_case": false}]]',
    );
    expect(categoryClasses([])).toBe('[]');
  });
});

describe('summaryQuery', () => {
  const host = { host: 'h', window: ['w1', 'w2'], afk: ['a'], web: [] };
  it('cuts window time to present time and ends every statement', () => {
    const q = summaryQuery(host, [], 5);
    expect(q.every((s) => s.trim().endsWith(';'))).toBe(true);
    expect(q.join('\n')).toContain(
      'active = flood(concat(query_bucket("w1"), query_bucket("w2")));',
    );
    expect(q.join('\n')).toContain('present = filter_keyvals(afk, "status", ["not-afk"]);');
    expect(q.join('\n')).toContain('"domains": []');
    // each statement holds exactly one ";", at its end
    expect(q.every((s) => s.indexOf(';') === s.length - 1)).toBe(true);
  });
  it('groups the window events once and takes every window figure from the groups', () => {
    const q = summaryQuery(host, [], 5).join('\n');
    expect(q).toContain('shown = merge_events_by_keys(active, ["app", "title", "$category"]);');
    expect(q.match(/merge_events_by_keys\(active/g)).toHaveLength(1);
    expect(q).not.toContain('sum_durations(active)');
  });
  it('uses all window time when the host has no away-status bucket', () => {
    const q = summaryQuery({ ...host, afk: [] }, [], 5).join('\n');
    expect(q).not.toContain('filter_period_intersect');
  });
});

describe('breakdownQuery', () => {
  const host = { host: 'h', window: ['w'], afk: ['a'], web: ['b'] };
  it('reads the browser buckets only for the summary, which shows them', () => {
    expect(summaryQuery(host, [], 5).join('\n')).toContain('query_bucket("b")');
    const q = breakdownQuery(host, []).join('\n');
    expect(q).not.toContain('query_bucket("b")');
    expect(q).toContain('active = filter_period_intersect(active, present);');
    expect(q).toContain('categories = merge_events_by_keys(active, ["$category"]);');
    expect(q).toContain('"duration": sum_durations(categories)');
  });
});

describe('hostsOf', () => {
  function b(id: string, type: string, hostname: string, last?: string): BucketInfo {
    return {
      id,
      type,
      hostname,
      client: 'c',
      created: '2024-01-01T00:00:00+00:00',
      last_updated: last,
    };
  }
  it('groups by host, newest first, and leaves out hosts without window buckets', () => {
    const hosts = hostsOf({
      'w-a': b('w-a', 'currentwindow', 'a', '2024-01-01T10:00:00+00:00'),
      'afk-a': b('afk-a', 'afkstatus', 'a'),
      'w-b': b('w-b', 'currentwindow', 'b', '2024-01-02T10:00:00+00:00'),
      'web-b': b('web-b', 'web.tab.current', 'b'),
      'afk-c': b('afk-c', 'afkstatus', 'c'),
      other: b('other', 'custom', 'a'),
    });
    expect(hosts).toEqual([
      { host: 'b', window: ['w-b'], afk: [], web: ['web-b'] },
      { host: 'a', window: ['w-a'], afk: ['afk-a'], web: [] },
    ]);
  });
  it('gives a browser bucket of an unknown host to the only host there is', () => {
    const hosts = hostsOf({
      w: b('w', 'currentwindow', 'me'),
      web: b('web', 'web.tab.current', 'unknown'),
    });
    expect(hosts[0].web).toEqual(['web']);
  });
});

describe('rules documents', () => {
  const rules: CategoryRule[] = [
    { path: ['Work', 'Programming'], regex: 'code', ignoreCase: true },
    { path: ['Media'], regex: 'tube', ignoreCase: false },
  ];
  it('reads back what it exports', () => {
    expect(parseRulesDocument(JSON.parse(JSON.stringify(rulesDocument(rules))))).toEqual(rules);
  });
  it('reads the query class form and "A > B" paths', () => {
    expect(
      parseRulesDocument([
        [['Work', 'Programming'], { regex: 'code', ignore_case: true }],
        { category: 'Media > Video', regex: 'tube' },
      ]),
    ).toEqual([rules[0], { path: ['Media', 'Video'], regex: 'tube', ignoreCase: false }]);
  });
  it.each([
    ['not a list', { rules: 5 }, 'Expected'],
    ['an empty category', { rules: [{ category: [], regex: 'x' }] }, 'Rule 1'],
    [
      'a regex that is not text',
      { rules: [rulesDocument(rules).rules[0], { category: ['A'], regex: 5 }] },
      'Rule 2',
    ],
    ['a rule that is a number', [7], 'Rule 1'],
  ])('refuses %s', (_name, doc, where) => {
    expect(() => parseRulesDocument(doc)).toThrow(RulesFormatError);
    expect(() => parseRulesDocument(doc)).toThrow(where);
  });
});
