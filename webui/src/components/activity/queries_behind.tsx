// The queries behind the Activity view, folded away under its figures, with a link that opens
// the summary query in the Query view.

export interface ActivityQuery {
  query: string[];
  timeperiods: string[];
}

export function QueriesBehind({
  summary,
  breakdown,
}: {
  summary: ActivityQuery;
  breakdown: ActivityQuery;
}) {
  const open = `#/query?q=${encodeURIComponent(summary.query.join('\n'))}&p=${encodeURIComponent(summary.timeperiods.join('\n'))}`;
  return (
    <details class="small">
      <summary class="muted">Queries behind this view</summary>
      <p class="muted">
        Summary, for {summary.timeperiods[0]}: <a href={open}>open in Query</a>
      </p>
      <pre data-testid="summary-query">{summary.query.join('\n')}</pre>
      <p class="muted">Breakdown, once for each of {breakdown.timeperiods.length} periods:</p>
      <pre>{breakdown.query.join('\n')}</pre>
    </details>
  );
}
