// The user's category rules: a category path, a regular expression and whether case matters.
// Kept on the server with a copy in the browser's storage (server_preferences.ts); exported and
// imported as a JSON document.

import type { CategoryRule } from './query';
import { persistentStore } from './store';

export const DEFAULT_RULES: CategoryRule[] = [
  {
    path: ['Work', 'Programming'],
    regex: 'code|vim|emacs|terminal|konsole|jetbrains|github|gitlab|stack overflow',
    ignoreCase: true,
  },
  {
    path: ['Work', 'Documents'],
    regex: 'libreoffice|writer|calc|docs|sheets|notion|obsidian|\\.pdf',
    ignoreCase: true,
  },
  { path: ['Work', 'Email'], regex: 'thunderbird|mail|outlook', ignoreCase: true },
  {
    path: ['Comms', 'Chat'],
    regex: 'slack|discord|teams|zoom|signal|telegram|element|matrix',
    ignoreCase: true,
  },
  { path: ['Media', 'Video'], regex: 'youtube|netflix|vlc|mpv|twitch', ignoreCase: true },
  { path: ['Media', 'Music'], regex: 'spotify|rhythmbox|music', ignoreCase: true },
  {
    path: ['Media', 'Social'],
    regex: 'reddit|twitter|mastodon|facebook|instagram|hacker news',
    ignoreCase: true,
  },
  { path: ['Media', 'Graphics'], regex: 'gimp|inkscape|krita|blender', ignoreCase: true },
];

export const UNCATEGORIZED = 'Uncategorized';

export class RulesFormatError extends Error {}

function readRule(x: unknown, where: string): CategoryRule {
  // Two shapes are read: {"category": [...], "regex": "...", "ignore_case": bool} as exported,
  // and the query's own class entry [[...], {"regex": "...", "ignore_case": bool}].
  let path: unknown;
  let def: Record<string, unknown>;
  if (Array.isArray(x) && x.length === 2 && x[1] && typeof x[1] === 'object') {
    path = x[0];
    def = x[1] as Record<string, unknown>;
  } else if (x && typeof x === 'object' && !Array.isArray(x)) {
    def = x as Record<string, unknown>;
    path = def.category ?? def.path;
  } else {
    throw new RulesFormatError(`${where}: a rule is an object with "category" and "regex"`);
  }
  if (typeof path === 'string') path = path.split('>').map((p) => p.trim());
  if (
    !Array.isArray(path) ||
    path.length === 0 ||
    !path.every((p) => typeof p === 'string' && p.trim() !== '')
  ) {
    throw new RulesFormatError(`${where}: "category" must be a non-empty list of names`);
  }
  const regex = def.regex ?? '';
  if (typeof regex !== 'string') throw new RulesFormatError(`${where}: "regex" must be text`);
  return {
    path: (path as string[]).map((p) => p.trim()),
    regex,
    ignoreCase: Boolean(def.ignore_case ?? def.ignoreCase),
  };
}

/** Reads an imported rules document: {"rules": [...]} or a bare list. Throws RulesFormatError
 * naming the first entry that is not a rule. */
export function parseRulesDocument(doc: unknown): CategoryRule[] {
  const list = Array.isArray(doc)
    ? doc
    : doc && typeof doc === 'object'
      ? (doc as Record<string, unknown>).rules
      : undefined;
  if (!Array.isArray(list))
    throw new RulesFormatError('Expected {"rules": [...]} or a list of rules');
  return list.map((x, i) => readRule(x, `Rule ${i + 1}`));
}

/** The document that export writes and import reads. */
export function rulesDocument(rules: CategoryRule[]): {
  rules: { category: string[]; regex: string; ignore_case: boolean }[];
} {
  return {
    rules: rules.map((r) => ({ category: r.path, regex: r.regex, ignore_case: r.ignoreCase })),
  };
}

export const rulesStore = persistentStore<CategoryRule[]>('hl.categories', (raw) => {
  if (raw === undefined) return DEFAULT_RULES;
  try {
    return parseRulesDocument(raw);
  } catch {
    return DEFAULT_RULES;
  }
});

export function saveRules(rules: CategoryRule[]): void {
  rulesStore.set(rules);
}

/** "Work > Programming" */
export function categoryName(path: unknown): string {
  if (Array.isArray(path) && path.length > 0) return path.map(String).join(' > ');
  return UNCATEGORIZED;
}

/** The top-level name of a category path. */
export function topCategory(path: unknown): string {
  return Array.isArray(path) && path.length > 0 ? String(path[0]) : UNCATEGORIZED;
}
