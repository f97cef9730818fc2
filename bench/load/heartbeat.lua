-- wrk script: heartbeats with realistic bodies (a window watcher's report) to the bucket
-- "load-<thread>", created beforehand by run.sh. The data stay the same and the timestamp is
-- the current second, so every heartbeat after the first takes the merge path.
-- The no-op reference server gets the very same requests (it answers {} without reading them).
--   wrk -t2 -c4 -d10s -s heartbeat.lua http://127.0.0.1:PORT
local counter = 0
local threads = {}

function setup(thread)
  thread:set("id", counter)
  table.insert(threads, thread)
  counter = counter + 1
end

function init(args)
  bucket = "load-" .. id
  path = "/api/0/buckets/" .. bucket .. "/heartbeat?pulsetime=60"
  headers = { ["Content-Type"] = "application/json", ["Host"] = "localhost" }
end

function request()
  local body = '{"timestamp": "' .. os.date("!%Y-%m-%dT%H:%M:%S") .. '.000000+00:00", ' ..
    '"duration": 0, "data": {"app": "code", "title": "heartbeats.cc - hourlight - ' ..
    'Visual Studio Code", "url": "", "incognito": false}}'
  return wrk.format("POST", path, headers, body)
end

done = dofile(os.getenv("HL_WRK_REPORT") or "report.lua")
