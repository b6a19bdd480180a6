-- wrk script of bench/load.sh: posts the analysis form and checks every page it gets back.
--
--   wrk -s bench/load.lua URL -- MODE [EVERY [NAMES]]
--     MODE   analysis: the form of the sample log, every EVERY-th request of a thread with an
--                      output file ../reports/load-K.html, K from 1 to NAMES, so that several
--                      requests at once name the same file (defaults 4 and 4)
--            cost:     the same form without an output file, for the cost per request
--            trivial:  the same posts to a trivial CGI program that answers "<p>ok</p>"
--
-- A page is complete when it has none of the failure note and ends as it should: with the
-- success note naming the output file when the command had one, otherwise with the end of
-- the analyzer's report (the analysis mode) or with the last progress text (the cost mode,
-- whose stand-in analyzer writes nothing). done() prints one line "RESULT key=value ...".

local threads = {}

function setup(thread)
  thread:set("id", #threads + 1)
  table.insert(threads, thread)
end

local fields = table.concat({
  "server_name=Load+test",
  "use_html=1",
  "input_file=..%2Fsample%2Faccess.log",
  "count_items=1", "count_hits=1", "count_304=1", "count_302=1", "count_404=1",
  "count_500=1", "count_urls=1", "count_hosts=1", "count_kb=1", "count_cache=1",
  "time_stats=1", "time_minutes=1", "minutes_num=10", "time_hours=1", "hours_num=1",
  "list_items=1", "list_urls=1", "list_utype=0", "list_uonly=10",
  "list_hosts=1", "list_htype=0", "list_honly=10",
  "output_totals=1", "output_time=2", "output_list=3",
}, "&")

local failure_note = "<b>Error:</b> The above error occurred while attempting to run the analysis."
local success_note = "<h1 align=center>Success!</h1>\n<p>The analysis is in the file <code>"
local report_marker = "<!-- loga-analyze-report -->"
local report_end = "</div>\n"
local progress_end = "<p>This may take a bit.</p><hr size=4>\n"

function init(args)
  mode = args[1] or "analysis"
  every = tonumber(args[2] or "4")
  names = tonumber(args[3] or "4")
  sent = 0
  ok_pages = 0
  bad_pages = 0
  bad_status = 0
  with_output = 0
  first_bad = ""
end

function request()
  sent = sent + 1
  local body = fields
  if mode == "analysis" and every > 0 and sent % every == 0 then
    local k = (math.floor(sent / every) + id) % names + 1
    body = body .. "&output_file=..%2Freports%2Fload-" .. k .. ".html"
  end
  return wrk.format("POST", nil,
    { ["Content-Type"] = "application/x-www-form-urlencoded" }, body)
end

local function ends_with(text, tail)
  return #text >= #tail and text:sub(-#tail) == tail
end

local function page_is_complete(body)
  if body:find(failure_note, 1, true) then return false end
  -- The progress line shows the command, so the page says itself whether it named a file.
  local name = body:match("<p>Attempting to run: <code>.- %-o &quot;(.-)&quot;")
  if name then
    with_output = with_output + 1
    return ends_with(body, success_note .. name .. "</code>.</p>\n")
  end
  if mode == "cost" then return ends_with(body, progress_end) end
  if mode == "trivial" then return body == "<p>ok</p>\n" end
  return body:find(report_marker, 1, true) ~= nil and ends_with(body, report_end)
end

function response(status, headers, body)
  if status ~= 200 then
    bad_status = bad_status + 1
  elseif page_is_complete(body) then
    ok_pages = ok_pages + 1
  else
    bad_pages = bad_pages + 1
    if first_bad == "" then first_bad = body:sub(-300) end
  end
end

function done(summary, latency, requests)
  local ok, bad, status, output = 0, 0, 0, 0
  local example = ""
  for _, t in ipairs(threads) do
    ok = ok + t:get("ok_pages")
    bad = bad + t:get("bad_pages")
    status = status + t:get("bad_status")
    output = output + t:get("with_output")
    if example == "" then example = t:get("first_bad") end
  end
  local e = summary.errors
  local seconds = summary.duration / 1e6
  io.write(string.format(
    "RESULT requests=%d seconds=%.2f rps=%.1f mean_ms=%.2f p50_ms=%.2f p99_ms=%.2f " ..
    "max_ms=%.2f connect_errors=%d read_errors=%d write_errors=%d timeouts=%d " ..
    "status_errors=%d bad_status=%d pages_ok=%d pages_incomplete=%d with_output=%d\n",
    summary.requests, seconds, summary.requests / seconds, latency.mean / 1000,
    latency:percentile(50) / 1000, latency:percentile(99) / 1000, latency.max / 1000,
    e.connect, e.read, e.write, e.timeout, e.status, status, ok, bad, output))
  if example ~= "" then
    io.write("FIRST_INCOMPLETE_PAGE_END " .. example:gsub("\n", "\\n") .. "\n")
  end
end
