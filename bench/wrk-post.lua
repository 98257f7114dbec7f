-- wrk script of bench/run: POSTs one body and counts the answers that lack
-- a marker text (an error page instead of the page asked for).
--   wrk ... -s wrk-post.lua URL -- BODYFILE CONTENT_TYPE MARKER
local threads = {}

function setup(thread)
    table.insert(threads, thread)
end

function init(args)
    local f = assert(io.open(args[1], "rb"))
    wrk.method = "POST"
    wrk.body = f:read("*a")
    f:close()
    wrk.headers["Content-Type"] = args[2]
    marker = args[3]
    missing = 0
end

function response(status, headers, body)
    if not string.find(body, marker, 1, true) then
        missing = missing + 1
    end
end

function done(summary, latency, requests)
    local n = 0
    for _, thread in ipairs(threads) do
        n = n + thread:get("missing")
    end
    io.write(string.format("pages_without_marker=%d\n", n))
    io.write(string.format("latency_p50_ms=%.3f\n", latency:percentile(50) / 1000))
    io.write(string.format("requests_per_s=%.1f\n", summary.requests / (summary.duration / 1e6)))
end
