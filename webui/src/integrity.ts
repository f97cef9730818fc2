// What the page says about the database file's check (GET /api/0/integrity): nothing while it
// is fine or still running, a warning on every view once the file is found damaged.

export interface IntegrityReport {
  state: 'checking' | 'ok' | 'damaged';
  file: string | null;
  problem?: string;
  backup?: string | null;
}

/** The warning for a damaged database file, or null when there is nothing to say. */
export function integrityWarning(report: IntegrityReport | null | undefined): string | null {
  if (!report || report.state !== 'damaged') return null;
  const file = report.file ?? 'of the server';
  const head =
    `The database file ${file} is damaged. Nothing is written into it: new activity waits in ` +
    'the watchers until it is restored.';
  if (!report.backup) {
    return `${head} No backup was found: stop the server, move the file aside and start it again with a fresh database.`;
  }
  return (
    `${head} Newest backup: ${report.backup}. To restore it, stop the server and run ` +
    `hl-server --restore ${report.backup}, then start it again.`
  );
}
