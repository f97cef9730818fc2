// One rule in the Categories editor: its category path, pattern and case switch, buttons to
// move or remove it, and what it catches in the preview (or what is wrong with it).

import type { ServerEvent } from '../../api';
import { formatDuration } from '../../format';

/** A rule as the editor holds it: the category path as typed ("Work > Programming"). */
export interface DraftRule {
  path: string;
  regex: string;
  ignoreCase: boolean;
}

/** The problem that only keeps a rule from catching anything; the others keep it from being
 * saved. */
export const NEEDS_PATTERN = 'needs a pattern';

export function RuleRow({
  rule,
  index,
  count,
  problem,
  caught,
  examples,
  onChange,
  onMove,
  onRemove,
}: {
  rule: DraftRule;
  index: number;
  /** How many rules there are. */
  count: number;
  /** What is wrong with the rule, or ''. */
  problem: string;
  /** Seconds the rule catches in the preview; null while there is no preview to tell. */
  caught: number | null;
  examples: ServerEvent[];
  onChange: (patch: Partial<DraftRule>) => void;
  onMove: (dir: -1 | 1) => void;
  onRemove: () => void;
}) {
  const n = index + 1;
  return (
    <div class={`rule${problem && problem !== NEEDS_PATTERN ? ' invalid' : ''}`} data-rule={index}>
      <input
        type="text"
        value={rule.path}
        placeholder="Work > Programming"
        aria-label={`Category of rule ${n}`}
        data-testid="rule-category"
        onInput={(e) => onChange({ path: (e.target as HTMLInputElement).value })}
      />
      <input
        type="text"
        class="code"
        value={rule.regex}
        placeholder="regular expression, e.g. code|vim"
        spellcheck={false}
        aria-label={`Pattern of rule ${n}`}
        data-testid="rule-regex"
        onInput={(e) => onChange({ regex: (e.target as HTMLInputElement).value })}
      />
      <label class="field small">
        <input
          type="checkbox"
          checked={rule.ignoreCase}
          onChange={(e) => onChange({ ignoreCase: (e.target as HTMLInputElement).checked })}
        />
        ignore case
      </label>
      <div class="row" style={{ flexWrap: 'nowrap', gap: '4px' }}>
        <button
          type="button"
          onClick={() => onMove(-1)}
          disabled={index === 0}
          aria-label={`Move rule ${n} up`}
        >
          ↑
        </button>
        <button
          type="button"
          onClick={() => onMove(1)}
          disabled={index === count - 1}
          aria-label={`Move rule ${n} down`}
        >
          ↓
        </button>
      </div>
      <button type="button" class="danger" onClick={onRemove} aria-label={`Remove rule ${n}`}>
        Remove
      </button>
      <div class="catch" data-testid="rule-catch" data-seconds={caught ?? ''}>
        {problem ? (
          <span style={{ color: problem === NEEDS_PATTERN ? undefined : 'var(--danger)' }}>
            {problem}
          </span>
        ) : caught !== null ? (
          <>
            catches <strong>{formatDuration(caught)}</strong>
            {examples.length > 0 && ' — '}
            {examples
              .map((e) => `${String(e.data.app ?? '')}: ${String(e.data.title ?? '')}`)
              .join(' · ')}
          </>
        ) : (
          ' '
        )}
      </div>
    </div>
  );
}
