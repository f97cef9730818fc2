-- wrk done() hook shared by the scripts: one machine-readable line with throughput, p99 latency
-- and the count of failed requests (non-2xx answers and socket errors), and the mean answer size.
return function(summary, latency, requests)
  local seconds = summary.duration / 1e6
  local e = summary.errors
  local failed = e.connect + e.read + e.write + e.timeout + e.status
  io.write(string.format(
    "RESULT rps=%.1f p99_ms=%.3f p50_ms=%.3f failed=%d requests=%d bytes_per_answer=%.0f\n",
    summary.requests / seconds, latency:percentile(99) / 1000, latency:percentile(50) / 1000,
    failed, summary.requests, summary.bytes / math.max(summary.requests, 1)))
end
