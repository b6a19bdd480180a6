// Access logs written as one JSON object per line, read by their keys:
//   Caddy (its default):  {"ts":1704448801.5,"request":{"remote_ip":"192.0.2.1","method":"GET",
//                          "uri":"/a?b"},"status":200,"size":512,...}
//   nginx (log_format ... escape=json) and others keyed by nginx's variable names:
//                          remote_addr, request or request_uri or uri, request_method, status,
//                          body_bytes_sent or bytes_sent, time_local or time_iso8601 or msec
//                          (or @timestamp, timestamp, time)
//   Traefik:              ClientHost, RequestMethod, RequestPath, DownstreamStatus,
//                          DownstreamContentSize, StartLocal or StartUTC
// Values may be strings or numbers. Views point into the line: a string value is taken as it
// stands between its quotes, so one that holds escapes (\" or \u0041) is counted in its
// escaped form.
#ifndef ANALYZER_FORMATS_FORMAT_JSON_H_
#define ANALYZER_FORMATS_FORMAT_JSON_H_

#include <string_view>

#include "analyzer/formats/line_kind.h"
#include "analyzer/formats/log_line.h"

// Returns line_kind::request with *record filled; line_kind::not_request for a JSON object
// that is a logger's message rather than a request (it has "msg", "message" or "level" but no
// URL or status); line_kind::unreadable for anything else, malformed JSON included.
line_kind parse_json_line(std::string_view line, date_cache* cache, log_record* record);

#endif  // ANALYZER_FORMATS_FORMAT_JSON_H_
