-- wrk script: range reads of a bucket's events, as the dashboard makes them. Each request reads
-- the events of one window of HL_RANGE_SECONDS (default 3600) seconds that starts at a random
-- whole multiple of that span inside the HL_RANGE_DAYS (default 7) days that end at
-- HL_RANGE_END (Unix seconds, UTC midnight after the last day), from the bucket HL_RANGE_BUCKET.
--   HL_RANGE_BUCKET=hl-watcher-window_hl-demo HL_RANGE_END=1706745600 \
--     wrk -t2 -c4 -d10s -s range.lua http://127.0.0.1:PORT
local counter = 0

function setup(thread)
  thread:set("id", counter)
  counter = counter + 1
end

function init(args)
  span = tonumber(os.getenv("HL_RANGE_SECONDS") or "3600")
  local days = tonumber(os.getenv("HL_RANGE_DAYS") or "7")
  finish = tonumber(os.getenv("HL_RANGE_END"))
  windows = math.floor(days * 86400 / span)
  prefix = "/api/0/buckets/" .. os.getenv("HL_RANGE_BUCKET") .. "/events?start="
  headers = { ["Host"] = "localhost" }
  math.randomseed(1000 + id)
end

local function iso(t)
  return os.date("!%Y-%m-%dT%H:%M:%SZ", t)
end

function request()
  local start = finish - (math.random(windows)) * span
  return wrk.format("GET", prefix .. iso(start) .. "&end=" .. iso(start + span), headers)
end

done = dofile(os.getenv("HL_WRK_REPORT") or "report.lua")
