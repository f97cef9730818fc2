// A warning above every view while the server's database file is damaged.

import { useEffect, useState } from 'preact/hooks';
import { api } from '../api';
import { integrityWarning, type IntegrityReport } from '../integrity';

export function IntegrityBanner() {
  const [report, setReport] = useState<IntegrityReport | null>(null);
  useEffect(() => {
    const controller = new AbortController();
    // An older server has no such route: then there is nothing to say.
    api.integrity(controller.signal).then(setReport, () => {});
    return () => controller.abort();
  }, []);
  const warning = integrityWarning(report);
  if (!warning) return null;
  return (
    <p class="notice integrity" role="alert" data-testid="integrity-warning">
      {warning}
    </p>
  );
}
