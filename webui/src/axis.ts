// Steps for the value axis of the charts that show durations.

/** A step for a time axis that gives about four lines at whole minutes or hours. */
export function niceStep(maxSeconds: number): number {
  const steps = [60, 120, 300, 600, 900, 1200, 1800, 3600, 7200, 10800, 14400, 21600, 43200, 86400];
  return steps.find((s) => maxSeconds / s <= 5) ?? 86400 * Math.ceil(maxSeconds / 86400 / 5);
}
