// What the Categories preview tries the rules on: a host, the length of a period and a day in it.

import { PERIOD_KINDS, type PeriodKind } from '../../dates';
import { localDateKey } from '../../format';
import type { Place, PlaceChange } from '../../place';

export function PreviewPlace({
  hosts,
  host,
  place,
  onHost,
  onGo,
}: {
  hosts: string[];
  host: string;
  place: Place;
  onHost: (host: string) => void;
  onGo: (change: PlaceChange) => void;
}) {
  return (
    <div class="row small" style={{ marginBottom: '8px' }}>
      {hosts.length > 1 && (
        <label class="field">
          Host
          <select
            value={host}
            onChange={(e) => onHost((e.target as HTMLSelectElement).value)}
            data-testid="preview-host"
          >
            {hosts.map((h) => (
              <option value={h} key={h}>
                {h}
              </option>
            ))}
          </select>
        </label>
      )}
      <label class="field">
        Window events of the
        <select
          value={place.kind}
          onChange={(e) => onGo({ kind: (e.target as HTMLSelectElement).value as PeriodKind })}
          data-testid="preview-kind"
        >
          {PERIOD_KINDS.map((k) => (
            <option value={k} key={k}>
              {k}
            </option>
          ))}
        </select>
      </label>
      <label class="field">
        of
        <input
          type="date"
          value={localDateKey(place.day)}
          data-testid="preview-date"
          onChange={(e) => {
            const v = (e.target as HTMLInputElement).value;
            if (v) onGo({ date: v });
          }}
        />
      </label>
    </div>
  );
}
