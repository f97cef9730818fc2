// The server's log as the dashboard reads it: each entry becomes a line of time, level,
// logger and message, whatever form the entry came in.

export interface LogLine {
  time: string;
  level: string;
  logger: string;
  message: string;
}

/** One log entry as the dashboard shows it. Entries are JSON objects (with any of the usual
 * field names) or lines of text in the server's log format. */
export function readLogEntry(entry: unknown): LogLine {
  if (typeof entry === 'string') {
    const m = /^(\S+ \S+) \[(\w+)\s*\]: (.*?)(?: {2}\((\S+):\d+\))?$/s.exec(entry);
    if (m) return { time: m[1], level: m[2], logger: m[4] ?? '', message: m[3] };
    return { time: '', level: '', logger: '', message: entry };
  }
  if (entry && typeof entry === 'object') {
    const o = entry as Record<string, unknown>;
    const pick = (...keys: string[]) => {
      for (const k of keys) if (o[k] !== undefined && o[k] !== null) return String(o[k]);
      return '';
    };
    return {
      time: pick('time', 'timestamp', 'asctime', 'created'),
      level: pick('level', 'levelname', 'severity'),
      logger:
        pick('logger', 'name', 'logger_name') + (typeof o.line === 'number' ? `:${o.line}` : ''),
      message: pick('message', 'msg', 'text') || JSON.stringify(entry),
    };
  }
  return { time: '', level: '', logger: '', message: JSON.stringify(entry) };
}

/** Lines that say the same (same level, logger and message), shown once. */
export interface LogGroup extends LogLine {
  /** How many times it was said. */
  count: number;
  /** The time of the first of them (`time` is that of the last). */
  firstTime: string;
}

/** Groups repeated lines of a log read newest first: each group sits where its newest line is,
 * with the time of its oldest line and how many there are. */
export function groupLogLines(lines: readonly LogLine[]): LogGroup[] {
  const groups = new Map<string, LogGroup>();
  for (const l of lines) {
    const key = JSON.stringify([l.level, l.logger, l.message]);
    const g = groups.get(key);
    if (g) {
      g.count++;
      g.firstTime = l.time;
    } else {
      groups.set(key, { ...l, count: 1, firstTime: l.time });
    }
  }
  return [...groups.values()];
}
