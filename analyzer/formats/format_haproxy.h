// HAProxy's HTTP log ("option httplog") as syslog writes it:
//   Feb  6 12:14:14 localhost haproxy[14389]: 10.0.1.2:33317 [06/Feb/2009:12:14:14.655]
//   http-in static/srv1 10/0/30/69/109 200 2750 - - ---- 1/1/1/1/0 0/0 {1wt.eu} {}
//   "GET /index.html HTTP/1.1"
// (one line). The syslog header may have any form (or be missing, as HAProxy writes to
// standard output); what counts is the entry after the program's tag. The accept date carries
// no zone: it is the server's local time. Views point into the line.
#ifndef ANALYZER_FORMATS_FORMAT_HAPROXY_H_
#define ANALYZER_FORMATS_FORMAT_HAPROXY_H_

#include <string_view>

#include "analyzer/formats/line_kind.h"
#include "analyzer/formats/log_line.h"

// Returns line_kind::request with *record filled; line_kind::not_request for another line
// that HAProxy sent to syslog (a TCP-mode entry, "Proxy ... started", a server going down);
// line_kind::unreadable when the line is not HAProxy's.
line_kind parse_haproxy_line(std::string_view line, date_cache* cache, log_record* record);

#endif  // ANALYZER_FORMATS_FORMAT_HAPROXY_H_
