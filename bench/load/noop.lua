-- wrk script: the same request shape as heartbeat.lua, sent to the no-op reference server.
function init(args)
  path = "/api/0/buckets/load-0/heartbeat?pulsetime=60"
  headers = { ["Content-Type"] = "application/json", ["Host"] = "localhost" }
end

function request()
  local body = '{"timestamp": "' .. os.date("!%Y-%m-%dT%H:%M:%S") .. '.000000+00:00", ' ..
    '"duration": 0, "data": {"app": "code", "title": "heartbeats.cc - hourlight - ' ..
    'Visual Studio Code", "url": "", "incognito": false}}'
  return wrk.format("POST", path, headers, body)
end

done = dofile(os.getenv("HL_WRK_REPORT") or "report.lua")
